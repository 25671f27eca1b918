#include "http/transport_proxy.h"

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace talvoro {
namespace {

// Every text libcurl writes that quotes the proxy it was given, whole.
constexpr std::string_view kQuotingTexts[] = {
    "Unsupported proxy scheme for '{}'",
    "Unsupported proxy syntax in '{}'",
    "Unsupported proxy syntax in '{}': Port number was not a decimal number between 0 and 65535",
    "Unsupported proxy '{}', libcurl is built without the HTTPS-proxy support.",
};

TEST(TransportProxy, HandsTheCredentialsOverApartAsWritten) {
  struct Row {
    const char* proxy;
    const char* address;
    std::optional<std::string> userInfo;
  } rows[] = {
      {"socks9://user:SECRET@127.0.0.1:3128", "socks9://127.0.0.1:3128", "user:SECRET"},
      {"ftp://user:SECRET@127.0.0.1:3128", "ftp://127.0.0.1:3128", "user:SECRET"},
      {"htp://user:a@127.0.0.1:3128", "htp://127.0.0.1:3128", "user:a"},
      {"HTTP://puser:p%40ss@proxy.test:3128/", "http://proxy.test:3128/", "puser:p%40ss"},
      {"http://puser:p:ss@proxy.test", "http://proxy.test", "puser:p:ss"},
      {"http://p%3Auser:pw@proxy.test", "http://proxy.test", "p%3Auser:pw"},
      {"puser:pw@proxy.test:3128", "http://proxy.test:3128", "puser:pw"},
      {"http://puser@[::1]:3128", "http://[::1]:3128", "puser:"},
      {"http://:pw@proxy.test", "http://proxy.test", ":pw"},
      {"socks5h://u:pw@127.0.0.1:1080#x", "socks5h://127.0.0.1:1080", "u:pw"},
      // Without user information, or not parsed: handed over as it is.
      {"http://proxy.test:3128", "http://proxy.test:3128", std::nullopt},
      {"proxy.test:3128", "proxy.test:3128", std::nullopt},
      {"http://puser:p ss@proxy.test:3128", "http://puser:p ss@proxy.test:3128", std::nullopt},
      {"http://puser:p@ss@proxy.test:3128", "http://puser:p@ss@proxy.test:3128", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.proxy);
    const TransportProxy proxy = transportProxy(row.proxy);
    EXPECT_EQ(proxy.address, row.address);
    EXPECT_EQ(proxy.userInfo, row.userInfo);
  }
}

// URL schemes are read without regard to letter case: a proxy is reached over
// TLS when its scheme is https, however written.
TEST(TransportProxy, IsReachedOverTlsWhenItsSchemeIsHttpsInAnyLetterCase) {
  struct Row {
    const char* proxy;
    bool tls;
  } rows[] = {
      {"https://127.0.0.1:3129", true},
      {"HTTPS://127.0.0.1:3129", true},
      {"HtTpS://user:pw@127.0.0.1:3129", true},
      {"https:127.0.0.1", true},
      {"http://127.0.0.1:3128", false},
      {"HTTP://user:pw@127.0.0.1:3128", false},
      {"127.0.0.1:3128", false},
      {"https.proxy.test:3128", false},
      {"socks5://127.0.0.1:1080", false},
      {"https", false},
      {"", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(transportProxy(row.proxy).tls, row.tls) << row.proxy;
    EXPECT_EQ(hasHttpsScheme(row.proxy), row.tls) << row.proxy;
  }
}

// Whatever libcurl says, the password does not show; a short one garbles
// nothing, and a text that quotes the proxy shows it as every message does.
TEST(TransportProxy, EveryLibcurlTextIsMasked) {
  struct Row {
    const char* proxy;
    const char* password;  // as written in the proxy
    const char* shown;
  } rows[] = {
      {"socks9://user:SECRET@127.0.0.1:3128", "SECRET", "socks9://user:***@127.0.0.1:3128"},
      {"ftp://user:SECRET@127.0.0.1:3128", "SECRET", "ftp://user:***@127.0.0.1:3128"},
      {"htp://user:SECRET@127.0.0.1:3128", "SECRET", "htp://user:***@127.0.0.1:3128"},
      {"socks9://user:a@127.0.0.1:3128", "a", "socks9://user:***@127.0.0.1:3128"},
      {"https://user:pr0xy@127.0.0.1:3129", "pr0xy", "https://user:***@127.0.0.1:3129"},
      {"user:pw@127.0.0.1:3128", "pw", "user:***@127.0.0.1:3128"},
      {"http://puser:p%2Fss@127.0.0.1:3128", "p%2Fss", "http://puser:***@127.0.0.1:3128"},
      {"http://proxy.test:3128", "", "http://proxy.test:3128"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.proxy);
    const TransportProxy proxy = transportProxy(row.proxy);
    if (*row.password != '\0') {
      EXPECT_EQ(proxy.address.find(row.password), std::string::npos) << proxy.address;
    }
    EXPECT_EQ(proxy.shown, row.shown);
    for (std::string_view format : kQuotingTexts) {
      const std::string said = fmt::format(fmt::runtime(format), proxy.address);
      EXPECT_EQ(maskedText(said, proxy), fmt::format(fmt::runtime(format), row.shown));
    }
    for (const char* said :
         {"Failed to connect to 127.0.0.1 port 3128 after 0 ms: Couldn't connect to server",
          "Couldn't resolve proxy 'proxy.test'", "Received HTTP code 407 from proxy after CONNECT",
          "Proxy CONNECT aborted", ""}) {
      EXPECT_EQ(maskedText(said, proxy), said);
    }
  }
}

// A proxy that does not parse is handed over with its password in it: a text
// that quotes it whole shows it masked, and one that still holds the hidden
// part anywhere is dropped.
TEST(TransportProxy, TextsOfAProxyThatDoesNotParseHoldNoPassword) {
  struct Row {
    const char* proxy;
    const char* hidden;
    const char* shown;
  } rows[] = {
      {"http://puser:p ss@127.0.0.1:3128", "p ss", "http://puser:***@127.0.0.1:3128"},
      {"http://puser:p@ss@127.0.0.1:3128", "p@ss", "http://puser:***@127.0.0.1:3128"},
      {"http://puser:p/ss@127.0.0.1:3128", "p/ss", "http://puser:***@127.0.0.1:3128"},
      {"puser:p ss@127.0.0.1:3128", "p ss", "puser:***@127.0.0.1:3128"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.proxy);
    const TransportProxy proxy = transportProxy(row.proxy);
    EXPECT_EQ(proxy.address, row.proxy);
    EXPECT_EQ(proxy.secret, row.hidden);
    for (std::string_view format : kQuotingTexts) {
      const std::string said = fmt::format(fmt::runtime(format), row.proxy);
      EXPECT_EQ(maskedText(said, proxy), fmt::format(fmt::runtime(format), row.shown));
    }
    // Pieces of the text, as a URL parser might quote them.
    const std::string hidden = row.hidden;
    for (const std::string& said :
         {"Port number was not a decimal number between 0 and 65535 in '" + hidden + "'",
          "Bad user '" + hidden + "@127.0.0.1'"}) {
      EXPECT_EQ(maskedText(said, proxy), "") << said;
    }
    EXPECT_EQ(maskedText("Couldn't connect to server", proxy), "Couldn't connect to server");
  }
}

}  // namespace
}  // namespace talvoro
