// The per-run context and the operations of one run that use it.
//
// Built by run control before the first entry and only read afterwards. The
// operations below are defined beside their subject: get and
// fetchExpectedHash in checksum.cpp, downloadVerifiedFile in download.cpp,
// syncFile in sync_file.cpp.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/error.h"
#include "config/config.h"
#include "http/http_client.h"
#include "runlog/run_log.h"
#include "sync/deferred_flush.h"
#include "sync/progress.h"

namespace talvoro {

struct Runner {
  std::string rootDir;           // the executable's directory, absolute, links resolved
  HttpClient* client = nullptr;  // the run's one client
  Config config;                 // as loaded
  RunLog* logFile = nullptr;     // the open run log; records are dropped when null
  // Where new targets wait for their flush; when null (or when it cannot hold
  // a target's file system) a download is flushed before its rename.
  DeferredFlush* deferredFlush = nullptr;
  // Told what the run is doing, for a status line; never null.
  Progress* progress = &silentProgress();

  template <typename... Args>
  void logf(fmt::format_string<Args...> format, Args&&... args) const {
    writeLog(logFile, format, std::forward<Args>(args)...);
  }

  // One GET of a small resource, its whole body returned (at most 1 MiB).
  // Errors: "build request: %w"; the client's send error unchanged;
  // "unexpected status %s"; "read response body: %w".
  Result<std::string> get(std::string_view rawURL, std::string_view userAgent) const;

  // The published digest, lower case. Errors: "fetch checksum: %w" around
  // get's error; parseChecksum's errors unchanged.
  Result<std::string> fetchExpectedHash(std::string_view checksumURL,
                                        std::string_view userAgent) const;

  // Streams `fileURL` into a temporary file beside `targetPath`, hashing it in
  // the same pass, and renames it over the target only when the digest equals
  // `expectedHash`. The target is never written in place. After the rename,
  // a failed flush of the directory is "flush to disk: %w": the target then
  // holds the new content, which may not survive a power loss.
  Status downloadVerifiedFile(const std::string& targetPath, std::string_view fileURL,
                              std::string_view expectedHash, std::string_view userAgent) const;

  // Brings one entry up to date and reports the outcome on success (record,
  // then line on standard output). Failures are returned, never reported.
  Status syncFile(const FileConfig& file, std::string_view userAgent) const;
};

}  // namespace talvoro
