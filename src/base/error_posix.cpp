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

}  // namespace talvoro
