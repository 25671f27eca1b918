#include "support/run_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "support/temp_dir.h"
#include "support/text_shape.h"

namespace talvoro::test {

void writeConfig(const std::filesystem::path& dir, const std::vector<ConfigEntry>& entries,
                 std::optional<int> timeoutSeconds) {
  std::string yaml;
  if (timeoutSeconds) yaml += "timeout_seconds: " + std::to_string(*timeoutSeconds) + "\n";
  yaml += "files:\n";
  for (const ConfigEntry& entry : entries) {
    yaml += "  - path: \"" + entry.path + "\"\n    url: \"" + entry.url + "\"\n";
  }
  writeFile(dir / "sync.yaml", yaml);
}

std::string recordsOf(const std::filesystem::path& log) {
  std::istringstream lines(readFile(log));
  std::string records;
  for (std::string line; std::getline(lines, line);) {
    const bool stamped = matchesShape("####-##-## ##:##:## *", line);
    records += (stamped ? line.substr(20) : line) + "\n";
  }
  return records;
}

std::vector<std::string> tempFilesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(".tmp")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

unsigned modeOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

}  // namespace talvoro::test
