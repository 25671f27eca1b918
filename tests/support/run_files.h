// The files of an installed program's directory as tests write and read
// them: its sync.yaml, its sync.log, temporary files and permission bits.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace talvoro::test {

struct ConfigEntry {
  std::string path;
  std::string url;
};

// Writes `dir`/sync.yaml with the entries in order, each value in double
// quotes, and timeout_seconds when given.
void writeConfig(const std::filesystem::path& dir, const std::vector<ConfigEntry>& entries,
                 std::optional<int> timeoutSeconds = std::nullopt);

// The log's text with the timestamp and blank cut from the start of every
// line that begins with one; the lines that continue a record are kept whole.
std::string recordsOf(const std::filesystem::path& log);

// Names in `dir` that look like temporary files (ending in ".tmp"), sorted.
std::vector<std::string> tempFilesIn(const std::filesystem::path& dir);

// The permission bits of `path`, links followed; 0 when it cannot be read.
unsigned modeOf(const std::filesystem::path& path);

}  // namespace talvoro::test
