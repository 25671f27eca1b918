// Process facts on POSIX hosts (Linux: /proc/self/exe).
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "base/process.h"

namespace talvoro {

Result<std::string> resolvedExecutablePath() {
  // realpath resolves /proc/self/exe (itself a link to the executable) and any
  // link left in the target's path.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath("/proc/self/exe", nullptr), &::free);
  if (!resolved) return fail(osError("realpath", "/proc/self/exe", errno));
  return std::string(resolved.get());
}

Status changeWorkingDirectory(const std::string& path) {
  if (::chdir(path.c_str()) != 0) return osError("chdir", path, errno);
  return std::nullopt;
}

}  // namespace talvoro
