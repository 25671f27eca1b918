#include "http/proxy_settings.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace talvoro {
namespace {

TEST(NoProxy, EntriesCoverNamesAddressesBlocksAndPorts) {
  struct Row {
    const char* list;
    const char* host;
    const char* port;
    bool covered;
  } rows[] = {
      {"", "example.com", "80", false},
      {"*", "example.com", "80", true},
      {"example.com", "example.com", "80", true},
      {"example.com", "a.b.example.com", "80", true},
      {"example.com", "badexample.com", "80", false},
      {".example.com", "example.com", "80", true},
      {"*.example.com", "a.example.com", "80", true},
      {"EXAMPLE.com", "Example.COM.", "80", true},
      {" other.test ,\texample.com ", "example.com", "80", true},
      {"other.test,,", "example.com", "80", false},
      {"example.com:8080", "example.com", "8080", true},
      {"example.com:8080", "example.com", "80", false},
      {"10.0.0.0/8", "10.1.2.3", "80", true},
      {"10.0.0.0/8", "11.0.0.1", "80", false},
      {"10.0.0.0/33", "10.0.0.1", "80", false},
      {"192.168.1.5", "192.168.1.5", "80", true},
      {"192.168.1.5", "192.168.1.50", "80", false},
      {"0.1", "10.0.0.1", "80", false},  // a name never covers an address
      {"fd00::/8", "[fd12::1]", "80", true},
      {"2001:db8::1", "[2001:db8::1]", "80", true},
      {"[2001:db8::1]:443", "[2001:db8::1]", "443", true},
      {"[2001:db8::1]:443", "[2001:db8::1]", "80", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.list) + " / " + row.host + ":" + row.port);
    EXPECT_EQ(noProxyCovers(row.list, row.host, row.port), row.covered);
  }
}

TEST(NoProxy, LoopbackHosts) {
  for (const char* host : {"localhost", "LocalHost", "localhost.", "api.localhost", "127.0.0.1",
                           "127.255.0.9", "[::1]", "::1", "[::ffff:127.0.0.2]"}) {
    EXPECT_TRUE(isLoopbackHost(host)) << host;
  }
  for (const char* host : {"localhost.example", "notlocalhost", "128.0.0.1", "0.0.0.0", "[::2]",
                           "[::ffff:10.0.0.1]", ""}) {
    EXPECT_FALSE(isLoopbackHost(host)) << host;
  }
}

TEST(ProxySettings, CapitalsWinAndEmptyCountsAsUnset) {
  using Env = std::optional<std::string>;
  struct Row {
    const char* name;
    Env upper;
    Env lower;
    std::string expected;
  } rows[] = {
      {"both set", "http://upper:1", "http://lower:1", "http://upper:1"},
      {"capitals empty", "", "http://lower:1", "http://lower:1"},
      {"small letters only", std::nullopt, "http://lower:1", "http://lower:1"},
      {"capitals only", "http://upper:1", std::nullopt, "http://upper:1"},
      {"neither", std::nullopt, std::nullopt, ""},
  };
  struct Variable {
    const char* upper;
    const char* lower;
    std::string ProxySettings::*field;
  } variables[] = {
      {"HTTP_PROXY", "http_proxy", &ProxySettings::httpProxy},
      {"HTTPS_PROXY", "https_proxy", &ProxySettings::httpsProxy},
      {"NO_PROXY", "no_proxy", &ProxySettings::noProxy},
  };
  for (const Row& row : rows) {
    for (const Variable& variable : variables) {
      SCOPED_TRACE(std::string(row.name) + ": " + variable.upper);
      test::ScopedEnv upper(variable.upper, row.upper);
      test::ScopedEnv lower(variable.lower, row.lower);
      EXPECT_EQ(ProxySettings::fromEnvironment().*variable.field, row.expected);
    }
  }
}

TEST(ProxySettings, ProxyForPicksBySchemeAndSkipsLoopbackAndNoProxy) {
  const ProxySettings settings{.httpProxy = "http://p:3128",
                               .httpsProxy = "http://s:3128",
                               .noProxy = "internal.test,secure.test:443"};
  struct Row {
    const char* url;
    const char* proxy;
  } rows[] = {
      {"http://example.com/a", "http://p:3128"},
      {"https://example.com/a", "http://s:3128"},
      {"http://127.0.0.1:8080/", ""},
      {"https://localhost/", ""},
      {"http://a.internal.test/", ""},
      {"https://secure.test/", ""},              // the default port 443 is listed
      {"http://secure.test/", "http://p:3128"},  // port 80 is not
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    Result<Url> url = parseUrl(row.url);
    ASSERT_TRUE(url) << url.error().message();
    EXPECT_EQ(settings.proxyFor(*url), row.proxy);
  }
}

}  // namespace
}  // namespace talvoro
