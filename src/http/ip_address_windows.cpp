// IP address parsing with Winsock's inet_pton (which needs no WSAStartup).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "http/ip_address.h"

namespace talvoro {

std::optional<IpAddress> parseIpAddress(std::string_view text) {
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
