// Inputs the fuzz targets (fuzz/) found breaking a promise of the HTTP
// layer's text rules, each kept as a regression test of the rule it broke.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "http/proxy_settings.h"

namespace talvoro {
namespace {

using namespace std::string_view_literals;

// Found by fuzz/no_proxy: IP addresses were read with inet_pton, which stops
// at a NUL, so a host or an entry such as "10.0.0.1" followed by a NUL and
// more bytes read as the address 10.0.0.1. Such a text is no address, and no
// name the list or the loopback rule covers.
TEST(FuzzFindingsNoProxy, AnAddressFollowedByANulIsNoAddress) {
  EXPECT_FALSE(noProxyCovers("10.0.0.1", "10.0.0.1\0, ,.x"sv, "80"));
  EXPECT_FALSE(noProxyCovers("10.0.0.1\0x"sv, "10.0.0.1", "80"));
  EXPECT_FALSE(noProxyCovers("10.0.0.0/8", "10.0.0.1\0"sv, "80"));
  EXPECT_FALSE(isLoopbackHost("127.0.0.1\0.example.com"sv));
  EXPECT_FALSE(isLoopbackHost("[::1\0]"sv));
  EXPECT_TRUE(noProxyCovers("10.0.0.1", "10.0.0.1", "80"));
}

}  // namespace
}  // namespace talvoro
