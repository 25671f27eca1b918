// Hand-written: the set of inputs that must fail (and the ones that must not,
// such as a URL without a host) is exact, and no URL library draws the line
// in the same place; resolution follows RFC 3986 section 5.2 to the letter.
#include "base/url.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "base/text.h"

namespace talvoro {
namespace {

constexpr auto npos = std::string_view::npos;

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != npos; }
bool allDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), isDigit); }

// True when every character is allowed by `allowed` or starts a "%HH" escape.
template <typename Pred>
bool allEscapedOr(std::string_view s, Pred allowed) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
      i += 2;
    } else if (!allowed(s[i])) {
      return false;
    }
  }
  return true;
}

// The position of the ":" ending a valid scheme at the start of `text`, or npos.
std::size_t schemeEnd(std::string_view text) {
  if (text.empty() || !isAlpha(text[0])) return npos;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return i;
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return npos;
  }
  return npos;
}

// The position of the first "%" that is not followed by two hex digits, or npos.
std::size_t findBadEscape(std::string_view text) {
  for (std::size_t i = text.find('%'); i != npos; i = text.find('%', i + 1)) {
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return i;
  }
  return npos;
}

bool isIpv4(std::string_view s) {
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (!s.starts_with('.')) return false;
      s.remove_prefix(1);
    }
    std::size_t n = 0;
    while (n < s.size() && n < 4 && isDigit(s[n])) ++n;
    // dec-octet: 0..255 without leading zeros.
    if (n == 0 || n > 3 || (n > 1 && s[0] == '0')) return false;
    if (std::stoi(std::string(s.substr(0, n))) > 255) return false;
    s.remove_prefix(n);
  }
  return s.empty();
}

// An IPv6 address (RFC 3986 IPv6address, IPv4 tail allowed) with an optional
// "%25" zone (RFC 6874).
bool isIpv6(std::string_view s) {
  if (std::size_t pct = s.find('%'); pct != npos) {
    std::string_view zone = s.substr(pct);
    if (!zone.starts_with("%25") || zone.size() == 3 ||
        !allEscapedOr(zone.substr(3), isUnreserved)) {
      return false;
    }
    s = s.substr(0, pct);
  }
  int pieces = 0;
  bool elided = false;
  std::size_t i = 0;
  if (s.starts_with("::")) {
    elided = true;
    i = 2;
  } else if (s.starts_with(':')) {
    return false;
  }
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size() && isHex(s[j])) ++j;
    if (j < s.size() && s[j] == '.') {
      if (!isIpv4(s.substr(i))) return false;
      pieces += 2;
      break;
    }
    if (j == i || j - i > 4) return false;
    ++pieces;
    if (j == s.size()) break;
    if (s[j] != ':') return false;
    if (j + 1 < s.size() && s[j + 1] == ':') {
      if (elided) return false;
      elided = true;
      i = j + 2;
    } else {
      i = j + 1;
      if (i == s.size()) return false;  // a trailing single colon
    }
  }
  return elided ? pieces <= 7 : pieces == 8;
}

// "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool isIpvFuture(std::string_view s) {
  if (s.empty() || (s[0] != 'v' && s[0] != 'V')) return false;
  std::size_t dot = s.find('.');
  if (dot == npos || dot == 1 || !std::all_of(s.begin() + 1, s.begin() + dot, isHex)) return false;
  std::string_view rest = s.substr(dot + 1);
  return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) {
    return isUnreserved(c) || isSubDelim(c) || c == ':';
  });
}

// What messages show of a text that fails to parse. When the text holds an
// "@" after its "//", everything from the first ":" after the "//" to the last
// "@" may be a password, wherever the parser went wrong (a "#", "/" or "?" in
// it ends the authority early): that span is shown as "***", in the quoted URL
// and in every piece of the text that a cause quotes.
class Shown {
 public:
  explicit Shown(std::string_view text) : text_(text) {
    const std::size_t slashes = text.find("//");
    if (slashes == npos) return;
    const std::size_t colon = text.find(':', slashes + 2);
    const std::size_t at = text.rfind('@');
    if (at == npos || at < slashes + 2 || colon == npos || colon > at) return;
    hideBegin_ = colon + 1;
    hideEnd_ = at;
  }

  std::string whole() const { return hidden(text_, 0); }
  // The span shown as "***"; empty when there is none.
  std::string_view span() const {
    if (hideBegin_ == npos) return {};
    return text_.substr(hideBegin_, hideEnd_ - hideBegin_);
  }

  // quote() of `piece`, a part of the text being parsed.
  std::string quoted(std::string_view piece) const {
    return quote(hidden(piece, static_cast<std::size_t>(piece.data() - text_.data())));
  }

 private:
  // `piece`, found at `offset` in the text, with its overlap with the span as "***".
  std::string hidden(std::string_view piece, std::size_t offset) const {
    const std::size_t end = offset + piece.size();
    // An empty span (no password after the ":") is hidden too when the piece
    // holds both the ":" and the "@" around it.
    const bool overlaps = hideBegin_ < hideEnd_ ? offset < hideEnd_ && end > hideBegin_
                                                : offset < hideBegin_ && end > hideEnd_;
    if (hideBegin_ == npos || !overlaps) return std::string(piece);
    const std::size_t keepHead = std::max(offset, hideBegin_) - offset;
    const std::size_t tailFrom = std::min(end, hideEnd_) - offset;
    return fmt::format("{}***{}", piece.substr(0, keepHead), piece.substr(tailFrom));
  }

  std::string_view text_;
  std::size_t hideBegin_ = npos;
  std::size_t hideEnd_ = npos;
};

Status checkPort(std::string_view afterHost, const Shown& shown) {
  if (afterHost.empty() || (afterHost[0] == ':' && allDigits(afterHost.substr(1)))) {
    return std::nullopt;
  }
  return Error(fmt::format("invalid port {} after host", shown.quoted(afterHost)));
}

Status parseHostPort(std::string_view hostPort, const Shown& shown, Url& url) {
  if (hostPort.starts_with('[')) {
    std::size_t close = hostPort.find(']');
    if (close == npos) return Error("missing ']' in host");
    std::string_view literal = hostPort.substr(1, close - 1);
    if (!isIpv6(literal) && !isIpvFuture(literal)) {
      return Error(fmt::format("invalid IP literal {} in host",
                               shown.quoted(hostPort.substr(0, close + 1))));
    }
    std::string_view afterHost = hostPort.substr(close + 1);
    if (Status bad = checkPort(afterHost, shown)) return bad;
    url.host = hostPort.substr(0, close + 1);
    if (!afterHost.empty()) url.port = afterHost.substr(1);
  } else {
    std::size_t colon = hostPort.rfind(':');
    std::string_view host = hostPort.substr(0, colon);
    for (std::size_t i = 0; i < host.size();) {
      char c = host[i];
      if (isUnreserved(c) || isSubDelim(c) || c == '%') {
        ++i;
        continue;
      }
      // Internationalised names (valid UTF-8 outside ASCII) are left to the
      // client to convert; white space and other invisible characters are not.
      auto decoded = decodeUtf8(host.substr(i));
      if (decoded && decoded->codePoint >= 0x80 && !isUnicodeSpace(decoded->codePoint)) {
        i += decoded->length;
        continue;
      }
      // Show a whole UTF-8 character, not the first byte of it.
      std::string_view bad = host.substr(i, decoded ? decoded->length : 1);
      return Error(fmt::format("invalid character {} in host name", shown.quoted(bad)));
    }
    if (colon != npos) {
      if (Status bad = checkPort(hostPort.substr(colon), shown)) return bad;
      url.port = hostPort.substr(colon + 1);
    }
    url.host = host;
  }
  return std::nullopt;
}

Status parseAuthority(std::string_view authority, const Shown& shown, Url& url) {
  std::size_t at = authority.rfind('@');
  if (at != npos) {
    std::string_view userInfo = authority.substr(0, at);
    auto allowed = [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; };
    if (!allEscapedOr(userInfo, allowed)) return Error("invalid userinfo");
    std::size_t colon = userInfo.find(':');
    url.user = std::string(userInfo.substr(0, colon));
    if (colon != npos) url.password = std::string(userInfo.substr(colon + 1));
  }
  return parseHostPort(authority.substr(at == npos ? 0 : at + 1), shown, url);
}

std::string write(const Url& url, bool withUserInfo, std::optional<std::string_view> password,
                  bool withFragment) {
  std::string out;
  if (!url.scheme.empty()) out += url.scheme + ":";
  if (url.hasAuthority) {
    out += "//";
    if (withUserInfo && url.user) {
      out += *url.user;
      if (password) fmt::format_to(std::back_inserter(out), ":{}", *password);
      out += "@";
    }
    out += url.hostPort();
  }
  // Without an authority a path starting with "//" would read back as one;
  // "/." in front keeps its meaning.
  if (!url.hasAuthority && url.path.starts_with("//")) out += "/.";
  out += url.path;
  if (url.query) out += "?" + *url.query;
  if (withFragment && url.fragment) out += "#" + *url.fragment;
  return out;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view in) {
  std::string out;
  auto dropLastSegment = [&out] {
    std::size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.remove_prefix(3);
      dropLastSegment();
    } else if (in == "/..") {
      in = "/";
      dropLastSegment();
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      std::size_t end = in.find('/', 1);
      if (end == npos) end = in.size();
      out += in.substr(0, end);
      in.remove_prefix(end);
    }
  }
  return out;
}

// RFC 3986 section 5.2.3.
std::string mergePaths(const Url& base, std::string_view refPath) {
  if (base.hasAuthority && base.path.empty()) return fmt::format("/{}", refPath);
  std::size_t slash = base.path.rfind('/');
  if (slash == npos) return std::string(refPath);
  return fmt::format("{}{}", std::string_view(base.path).substr(0, slash + 1), refPath);
}

void copyAuthority(Url& to, const Url& from) {
  to.hasAuthority = from.hasAuthority;
  to.user = from.user;
  to.password = from.password;
  to.host = from.host;
  to.port = from.port;
}

}  // namespace

std::string Url::toString() const { return write(*this, true, password, true); }

std::string Url::redacted() const {
  return write(*this, true, password ? std::optional<std::string_view>("***") : std::nullopt, true);
}

std::string Url::withoutUserInfo() const { return write(*this, false, std::nullopt, false); }

std::string Url::hostPort() const { return port.empty() ? host : host + ":" + port; }

std::string Url::requestTarget() const {
  std::string target = path.empty() ? "/" : path;
  if (query) target += "?" + *query;
  return target;
}

Result<Url> parseUrl(std::string_view text) {
  const Shown shown(text);
  auto failWith = [&shown](Error cause) {
    return fail(Error::wrap(fmt::format("parse {}", quote(shown.whole())), std::move(cause)));
  };
  Url url;
  std::string_view rest = text;
  if (std::size_t hash = rest.find('#'); hash != npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (std::any_of(rest.begin(), rest.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return failWith(Error("invalid control character in URL"));
  }
  if (rest.starts_with(':')) return failWith(Error("missing protocol scheme"));

  if (std::size_t colon = schemeEnd(rest); colon != npos) {
    url.scheme = toLowerAscii(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  } else if (rest.substr(0, rest.find_first_of("/?")).find(':') != npos) {
    return failWith(Error("first path segment in URL cannot contain colon"));
  }

  if (std::size_t question = rest.find('?'); question != npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (std::size_t bad = findBadEscape(rest); bad != npos) {
    return failWith(Error(fmt::format("invalid URL escape {}", shown.quoted(rest.substr(bad, 3)))));
  }
  // The fragment is held to the same rule; only the query is exempt.
  if (url.fragment) {
    const std::string_view fragment = text.substr(text.size() - url.fragment->size());
    if (std::size_t bad = findBadEscape(fragment); bad != npos) {
      return failWith(
          Error(fmt::format("invalid URL escape {}", shown.quoted(fragment.substr(bad, 3)))));
    }
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find('/'));
    rest.remove_prefix(authority.size());
    url.hasAuthority = true;
    if (Status bad = parseAuthority(authority, shown, url)) return failWith(std::move(*bad));
  }
  url.path = rest;
  return url;
}

std::string redactedText(std::string_view text) {
  auto url = parseUrl(text);
  if (!url) return Shown(text).whole();
  return url->password ? url->redacted() : std::string(text);
}

std::string_view hiddenPart(std::string_view text) {
  auto url = parseUrl(text);
  if (!url) return Shown(text).span();
  if (!url->password) return {};
  // Parsed, the user information opens the authority, and the user name holds no ":".
  const std::size_t start = text.find("//") + 2 + url->user->size() + 1;
  return text.substr(start, url->password->size());
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

Url resolveReference(const Url& base, const Url& ref) {
  Url target;
  if (!ref.scheme.empty()) {
    target = ref;
    target.path = removeDotSegments(ref.path);
    return target;
  }
  if (ref.hasAuthority) {
    copyAuthority(target, ref);
    target.path = removeDotSegments(ref.path);
    target.query = ref.query;
  } else {
    if (ref.path.empty()) {
      target.path = base.path;
      target.query = ref.query ? ref.query : base.query;
    } else {
      std::string merged = ref.path.starts_with('/') ? ref.path : mergePaths(base, ref.path);
      target.path = removeDotSegments(merged);
      target.query = ref.query;
    }
    copyAuthority(target, base);
  }
  target.scheme = base.scheme;
  target.fragment = ref.fragment;
  return target;
}

}  // namespace talvoro
