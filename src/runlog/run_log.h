// The append-only run log, sync.log.
//
// Each record is "YYYY-MM-DD HH:MM:SS message\n" in local time, handed to the
// file in a single write at its end. Write failures are ignored: the record is
// lost and the run goes on.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/error.h"
#include "os/file_system.h"

namespace talvoro {

class RunLog {
 public:
  // Opens `path` write-only for appending, created with mode 0644 when missing.
  // The error is the file system's ("open PATH: ...").
  static Result<RunLog> open(const std::string& path);

  // Appends one record with the current local time. Never fails.
  void write(std::string_view message);

  // True when `path` leads to the log's own file, by whatever name or link:
  // a target that must never be replaced while the run writes to it. False
  // when `path` names nothing, or when either file's identity cannot be read.
  bool isSameFile(const std::string& path) const;

 private:
  RunLog(File file, std::optional<FileIdentity> identity)
      : file_(std::move(file)), identity_(identity) {}
  File file_;
  std::optional<FileIdentity> identity_;
};

// "YYYY-MM-DD HH:MM:SS", every field zero-padded.
std::string formatTimestamp(const std::tm& localTime);

// Appends one record to `logFile`; does nothing when it is null.
void writeLog(RunLog* logFile, std::string_view message);

template <typename... Args>
void writeLog(RunLog* logFile, fmt::format_string<Args...> format, Args&&... args) {
  if (logFile == nullptr) return;
  writeLog(logFile, std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

}  // namespace talvoro
