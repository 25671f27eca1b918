#include "http/proxy_settings.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/result_assertions.h"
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

// A prefix length past the address's width, or one that is not a decimal
// number, covers nothing; one that would wrap when narrowed must not become 0.
TEST(NoProxy, BlockPrefixLengthsOutOfRangeCoverNoHost) {
  struct Row {
    const char* block;
    const char* host;
    bool covered;
  } rows[] = {
      {"10.0.0.0/0", "203.0.113.7", true},
      {"10.0.0.0/1", "100.1.2.3", true},
      {"10.0.0.0/1", "203.0.113.7", false},
      {"10.0.0.0/31", "10.0.0.1", true},
      {"10.0.0.0/32", "10.0.0.0", true},
      {"10.0.0.0/32", "10.0.0.1", false},
      {"10.0.0.0/33", "10.0.0.0", false},
      {"10.0.0.0/64", "10.0.0.0", false},
      {"10.0.0.0/4294967296", "203.0.113.7", false},
      {"10.0.0.0/4294967296", "10.0.0.0", false},
      {"10.0.0.0/4294967328", "10.0.0.0", false},
      {"10.0.0.0/18446744073709551616", "10.0.0.0", false},
      {"10.0.0.0/99999999999999999999999", "10.0.0.0", false},
      {"10.0.0.0/-1", "10.0.0.0", false},
      {"10.0.0.0/+8", "10.0.0.0", false},
      {"10.0.0.0/", "10.0.0.0", false},
      {"10.0.0.0/8x", "10.0.0.0", false},
      {"10.0.0.0/0x8", "10.0.0.0", false},
      {"10.0.0.0/ 8", "10.0.0.0", false},
      {"10.0.0.0/8.0", "10.0.0.0", false},
      {"fd00::/0", "[2001:db8::1]", true},
      {"fd00::/127", "[fd00::1]", true},
      {"fd00::/128", "[fd00::]", true},
      {"fd00::/128", "[fd00::1]", false},
      {"fd00::/129", "[fd00::]", false},
      {"fd00::/4294967296", "[2001:db8::1]", false},
      {"fd00::/4294967424", "[fd00::]", false},
      {"fd00::/-0", "[fd00::]", false},
      {"fd00::/x", "[fd00::]", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.block) + " / " + row.host);
    EXPECT_EQ(noProxyCovers(row.block, row.host, "80"), row.covered);
  }
}

TEST(ProxySettings, RedactedProxyHidesThePasswordInEveryForm) {
  struct Row {
    const char* proxy;
    const char* shown;
  } rows[] = {
      {"http://puser:proxysecret@127.0.0.1:9", "http://puser:***@127.0.0.1:9"},
      {"puser:proxysecret@127.0.0.1:9", "puser:***@127.0.0.1:9"},
      {"HTTP://puser:pw@proxy.test:3128/", "http://puser:***@proxy.test:3128/"},
      {"http://puser:p%40ss@proxy.test", "http://puser:***@proxy.test"},
      {"http://puser:@proxy.test", "http://puser:***@proxy.test"},
      {"http://puser:p/ss@proxy.test:3128", "http://puser:***@proxy.test:3128"},
      {"http://puser:p#ss@proxy.test:3128", "http://puser:***@proxy.test:3128"},
      {"http://puser:p?ss@proxy.test:3128", "http://puser:***@proxy.test:3128"},
      {"http://puser:p@ss@proxy.test:3128", "http://puser:***@proxy.test:3128"},
      {"puser:p ss@proxy.test:3128", "puser:***@proxy.test:3128"},
      {"http://puser@proxy.test:3128", "http://puser@proxy.test:3128"},
      {"HTTP://Proxy.test:3128", "HTTP://Proxy.test:3128"},
      {"proxy.test:3128", "proxy.test:3128"},
      {"socks5h://u:pw@127.0.0.1:1080", "socks5h://u:***@127.0.0.1:1080"},
      {"", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(redactedProxy(row.proxy), row.shown) << row.proxy;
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
    ASSERT_OK(url);
    EXPECT_EQ(settings.proxyFor(*url), row.proxy);
  }
}

}  // namespace
}  // namespace talvoro
