// errno mapping for POSIX hosts.
#include <cerrno>
#include <cstring>
#include <string>

#include "base/error.h"

namespace talvoro {

bool isNotFoundCode(int osCode) { return osCode == ENOENT; }

std::string systemMessage(int osCode) {
  char buffer[256];
  // GNU strerror_r returns the message pointer, which may not be `buffer`.
  return ::strerror_r(osCode, buffer, sizeof buffer);
}

Error osError(std::string_view operation, std::string_view path, int osCode) {
  std::string text;
  text.append(operation).append(" ").append(path).append(": ").append(systemMessage(osCode));
  return Error::fromOs(std::move(text), osCode);
}

}  // namespace talvoro
