// Which proxy, if any, a request goes through, from the usual environment
// variables.
//
// fromEnvironment reads HTTP_PROXY, HTTPS_PROXY and NO_PROXY, each name in
// capitals taking precedence over the same name in small letters; a variable
// that is set but empty counts as not set. The client reads them once, at its
// first request. Nothing here fails: an unusable proxy value is handed to the
// transport as it is and fails the request there.
//
// NO_PROXY is a comma-separated list; blanks around entries are ignored and
// names compare ignoring case. An entry is "*" (every host), an IP address
// (brackets optional for IPv6), an address block ("10.0.0.0/8", "fd00::/8"),
// or a host name, which also covers every name below it ("example.com",
// ".example.com" and "*.example.com" all cover a.example.com and
// example.com). Any entry but "*" may end in ":port" to cover only that port.
// A block whose prefix length is not a decimal number of 0 to 32 (IPv4) or 0
// to 128 (IPv6) covers no host.
// localhost, names under .localhost and loopback addresses (127.0.0.0/8, ::1)
// are always reached directly.
#pragma once

#include <string>
#include <string_view>

#include "base/url.h"

namespace talvoro {

struct ProxySettings {
  std::string httpProxy;   // for http URLs; empty: none
  std::string httpsProxy;  // for https URLs, tunnelled by CONNECT; empty: none
  std::string noProxy;     // the NO_PROXY list as written

  static ProxySettings fromEnvironment();

  // The proxy for a request to `url`, or an empty text to connect directly.
  std::string proxyFor(const Url& url) const;
};

// `proxy` as messages show it: a password in it as "***", by the rule URLs
// follow (url.h), also when the scheme is left out ("user:pw@host:3128").
std::string redactedProxy(std::string_view proxy);

// True for localhost, a name under .localhost and loopback addresses.
bool isLoopbackHost(std::string_view host);

// True when the NO_PROXY list `noProxy` covers `host` (as written in a URL,
// brackets kept) on `port` (decimal digits).
bool noProxyCovers(std::string_view noProxy, std::string_view host, std::string_view port);

}  // namespace talvoro
