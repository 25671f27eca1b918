// A proxy as libcurl is given it, and libcurl's texts as messages may show
// them.
//
// A proxy URL that parses (url.h; without a scheme it is read as http, as
// libcurl reads it) and holds user information is handed over without it:
// its address is the URL written back without user information and
// fragment, and "user:password" goes to libcurl on its own, as written, by
// CURLOPT_PROXYUSERPWD, which libcurl percent-decodes as it decodes a proxy
// URL's user information (CURLOPT_PROXYUSERNAME is decoded by libcurl 7.88
// and taken as it is by 8.x). So no text libcurl writes holds the password.
// Any other proxy text is handed over as it is.
//
// maskedText makes a libcurl text fit for messages, whatever it holds: every
// occurrence of the address handed over reads as the proxy is shown
// (redactedProxy); and when the address itself holds what redaction hides
// (a proxy text that does not parse), a text that still holds that part
// anywhere is dropped whole, since a substring of it cannot be masked
// without garbling the rest.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvoro {

struct TransportProxy {
  std::string address;                  // for CURLOPT_PROXY; empty: direct
  std::optional<std::string> userInfo;  // "user:password" as written, for CURLOPT_PROXYUSERPWD
  std::string shown;                    // the proxy as messages show it
  std::string secret;                   // what `address` holds that must not show
  bool tls = false;                     // reached over TLS: its scheme is https
};

TransportProxy transportProxy(std::string_view proxy);

// True when `url` begins with the scheme "https:", in any letter case, as
// URL schemes are read.
bool hasHttpsScheme(std::string_view url);

std::string maskedText(std::string_view text, const TransportProxy& proxy);

}  // namespace talvoro
