// IP address parsing with inet_pton, the same call on every platform; only
// its header differs (Winsock's needs no WSAStartup for it).
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <string>

#include "os/ip_address.h"

namespace talvoro {

std::optional<IpAddress> parseIpAddress(std::string_view text) {
  // inet_pton reads a C string: a NUL would end the text there, and
  // "10.0.0.1" followed by a NUL and anything would read as that address.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string copy(text);
  IpAddress ip;
  if (::inet_pton(AF_INET, copy.c_str(), ip.bytes.data()) == 1) {
    ip.family = IpAddress::Family::v4;
    return ip;
  }
  if (::inet_pton(AF_INET6, copy.c_str(), ip.bytes.data()) == 1) {
    ip.family = IpAddress::Family::v6;
    return ip;
  }
  return std::nullopt;
}

}  // namespace talvoro
