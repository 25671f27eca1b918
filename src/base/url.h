// URL references (RFC 3986): parsing, redaction, resolution.
//
// parseUrl fails on exactly these inputs: a control character (below 0x20, or
// 0x7F) before any "#"; a colon as the first character; a reference without a
// scheme whose first path segment holds a colon; a "%" not followed by two hex
// digits outside the query; in the authority, malformed user information, a
// character not allowed in a host name, a bracketed IP literal without its "]"
// or not a valid address, and a port that is not all digits. Everything else
// parses, a URL without a host included. The fragment is split off at the
// first "#". The scheme is lower-cased; every other part is kept as written.
//
// Errors read `parse "URL": cause`, the URL quoted. A password must not show,
// and where the text fails it cannot be told from the rest for sure: in a text
// holding an "@" after its "//", everything from the first ":" after the "//"
// to the last "@" is shown as "***", in the URL and in every piece of it that
// the cause quotes. A URL that parses shows its parsed password as "***"
// (redacted()); its user name stays visible.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvoro {

struct Url {
  std::string scheme;                   // lower case; empty for a relative reference
  bool hasAuthority = false;            // "//" present
  std::optional<std::string> user;      // as written (percent-encoded)
  std::optional<std::string> password;  // as written; present when a ":" followed the user
  std::string host;                     // as written; brackets kept for IP literals
  std::string port;                     // digits only, possibly empty
  std::string path;                     // as written
  std::optional<std::string> query;     // without the "?"
  std::optional<std::string> fragment;  // without the "#"

  // The reference written back out.
  std::string toString() const;
  // The same with the password shown as "***".
  std::string redacted() const;
  // The same without user information and without fragment (for a Referer).
  std::string withoutUserInfo() const;
  // host[:port] as sent in a Host header.
  std::string hostPort() const;
  // Path and query as sent in a request line ("/" for an empty path).
  std::string requestTarget() const;
};

Result<Url> parseUrl(std::string_view text);

// `text` as messages show it: a URL that parses and holds a password as
// redacted() writes it, one without a password as written, and a text that
// does not parse with the span described above as "***".
std::string redactedText(std::string_view text);

// The part of `text` that redactedText shows as "***", as a view into `text`:
// the password as written of a URL that parses, the span described above of
// one that does not; empty when nothing is hidden (or the password is empty).
std::string_view hiddenPart(std::string_view text);

// The percent-decoded user name and password, for Basic authentication.
std::string percentDecode(std::string_view text);

// `ref` resolved against `base` (RFC 3986 section 5.2, dot segments removed).
Url resolveReference(const Url& base, const Url& ref);

}  // namespace talvoro
