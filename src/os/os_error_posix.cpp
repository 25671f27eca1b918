// errno mapping for POSIX hosts.
#include <cerrno>
#include <cstring>
#include <string>

#include "os/os_error.h"

namespace talvoro {

bool isNotFoundCode(int osCode) { return osCode == ENOENT; }

bool isAlreadyExistsCode(int osCode) { return osCode == EEXIST; }

std::string systemMessage(int osCode) {
  char buffer[256];
  // GNU strerror_r returns the message pointer, which may not be `buffer`.
  return ::strerror_r(osCode, buffer, sizeof buffer);
}

}  // namespace talvoro
