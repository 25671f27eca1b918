// IP address literals as the system reads them, in bytes that compare.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace talvoro {

struct IpAddress {
  enum class Family { v4, v6 };
  Family family = Family::v4;
  std::array<unsigned char, 16> bytes{};  // network order; IPv4 uses the first 4
  int bits() const { return family == Family::v4 ? 32 : 128; }
};

// An IPv4 address in dotted form or an IPv6 address, without brackets or a
// zone; nullopt for anything else, as the system's inet_pton reads them.
std::optional<IpAddress> parseIpAddress(std::string_view text);

}  // namespace talvoro
