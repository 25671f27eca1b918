// Connect failure reasons from Winsock codes, worded as on POSIX hosts.
#include <winsock2.h>

#include "base/error.h"
#include "base/text.h"
#include "http/connect_reason.h"
#include "os/os_error.h"

namespace talvoro {

std::string connectReason(long osCode, std::string_view detail) {
  switch (osCode) {
    case WSAECONNREFUSED:  // 10061
      return "connection refused";
    case WSAENETUNREACH:
      return "network is unreachable";
    case WSAEHOSTUNREACH:
      return "no route to host";
    case WSAETIMEDOUT:
      return "timed out";
    case 0:
      return detail.empty() ? "cannot connect" : std::string(detail);
    default:
      return lowerFirstAscii(systemMessage(static_cast<int>(osCode)));
  }
}

}  // namespace talvoro
