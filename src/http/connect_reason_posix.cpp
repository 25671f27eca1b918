// Connect failure reasons from errno values.
#include <cerrno>

#include "base/error.h"
#include "base/text.h"
#include "http/connect_reason.h"
#include "os/os_error.h"

namespace talvoro {

std::string connectReason(long osCode, std::string_view detail) {
  switch (osCode) {
    case ECONNREFUSED:
      return "connection refused";
    case ENETUNREACH:
      return "network is unreachable";
    case EHOSTUNREACH:
      return "no route to host";
    case ETIMEDOUT:
      return "timed out";
    case 0:
      return detail.empty() ? "cannot connect" : std::string(detail);
    default:
      return lowerFirstAscii(systemMessage(static_cast<int>(osCode)));
  }
}

}  // namespace talvoro
