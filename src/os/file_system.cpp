// The file-system operations written once, above each platform's primitives
// (os/file_system_primitives.h and the rest of os/file_system.h).
#include "os/file_system.h"

#include <algorithm>
#include <string>

#include "os/file_system_primitives.h"
#include "os/host_path_rules.h"

namespace talvoro {
namespace {

// The last position at or before `from` whose character is a separator of
// the host's rules (or is not one); npos when there is none.
std::size_t lastWhere(const std::string& path, std::size_t from, bool separator) {
  const PathRules& rules = hostPathRules();
  for (std::size_t at = std::min(from, path.size()) + 1; at-- > 0;) {
    if (at < path.size() && rules.isSeparator(path[at]) == separator) return at;
  }
  return std::string::npos;
}

}  // namespace

Result<std::string> readWholeFile(const std::string& path) {
  auto file = openForReading(path);
  if (!file) return fail(file.error());
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    auto got = file->read(buffer);
    if (!got) return fail(got.error());
    if (*got == 0) break;
    content.append(buffer, *got);
  }
  return content;
}

Status makeDirectories(const std::string& path) {
  Result<bool> exists = existingDirectory(path);
  if (!exists) return exists.error();
  if (*exists) return std::nullopt;
  // Create the parent first, then this one; the parent is everything before
  // the last run of separators.
  const std::size_t end = lastWhere(path, std::string::npos, false);
  if (end == std::string::npos) return std::nullopt;  // a root, which exists
  const std::size_t separator = lastWhere(path, end, true);
  if (separator != std::string::npos) {
    const std::size_t parentEnd = lastWhere(path, separator, false);
    if (parentEnd != std::string::npos) {
      const std::string parent = path.substr(0, parentEnd + 1);
      if (!isVolumeName(parent)) {
        if (Status error = makeDirectories(parent)) return error;
      }
    }
  }
  return createDirectory(path);
}

}  // namespace talvoro
