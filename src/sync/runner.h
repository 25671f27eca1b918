// The per-run context and the operations of one run that use it.
//
// Built by run control before the first entry and only read afterwards. The
// operations below are defined beside their subject: fetchExpectedHash in
// checksum.cpp, downloadVerifiedFile in download.cpp, syncFile in
// sync_file.cpp.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/error.h"
#include "config/config.h"
#include "http/http_client.h"
#include "runlog/run_log.h"
#include "sync/digest_kind.h"
#include "sync/durability_policy.h"
#include "sync/progress.h"

namespace talvoro {

// What the requests made for one entry carry, and the kind of digest that
// checks their answers: built once by syncFile and passed down whole to the
// checksum's request and the download's.
struct EntryRequest {
  std::string url;           // the entry's URL, exactly as configured
  RequestSettings settings;  // sent with each request made for the entry
  DigestKind digest;         // how the entry's digest is published, computed and named
};

struct Runner {
  std::string rootDir;           // the executable's directory, absolute, links resolved
  HttpClient* client = nullptr;  // the run's one client
  Config config;                 // as loaded
  RunLog* logFile = nullptr;     // the open run log; records are dropped when null
  // Decides when each download reaches the disk; never null. Outside a run
  // no file system is held, and each download is flushed before its rename.
  DurabilityPolicy* durability = &flushBeforeEachRename();
  // Told what the run is doing, for a status line; never null.
  Progress* progress = &silentProgress();

  template <typename... Args>
  void logf(fmt::format_string<Args...> format, Args&&... args) const {
    writeLog(logFile, format, std::forward<Args>(args)...);
  }

  // The published digest, lower case, from `checksum`: the entry's request
  // to the checksum file's URL, fetched whole by HttpClient::getSmall (at
  // most kMaxChecksumBody bytes) and read as its digest kind says. Errors:
  // "fetch checksum: %w" around "build request: %w" (the URL parser's error)
  // or around getSmall's error; parseChecksum's errors unchanged.
  Result<std::string> fetchExpectedHash(const EntryRequest& checksum) const;

  // Streams the entry's URL into a temporary file beside `targetPath`,
  // hashing it in the same pass with the entry's digest algorithm, and
  // renames it over the target only when the digest equals `expectedHash`
  // ("downloaded file NAME mismatch: expected %s got %s" otherwise, NAME the
  // kind's name). The target is never written in place.
  // The file reaches the disk as `durability` decides; its errors come back
  // unchanged ("write temp file: %w" before the rename, "flush to disk: %w"
  // after it: the target then holds the new content, which may not survive a
  // power loss).
  Status downloadVerifiedFile(const std::string& targetPath, const EntryRequest& entry,
                              std::string_view expectedHash) const;

  // Brings one entry up to date and reports the outcome on success (record,
  // then line on standard output). Failures are returned, never reported.
  Status syncFile(const FileConfig& file, std::string_view userAgent) const;
};

}  // namespace talvoro
