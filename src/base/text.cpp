// Hand-written: the quoting, white-space and UTF-8 rules here are exact ones
// that messages and the checksum format depend on, and no library offers
// them. What counts as printable is generated from the Unicode Character
// Database (cmake/unicode_printable.cmake).
#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include <fmt/format.h>

namespace talvoro {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// The printable code points: the general categories L, M, N, P and S and the
// ASCII space, from the Unicode Character Database at build time. Sorted,
// disjoint and never adjacent.
constexpr Range kPrintable[] = {
#include "base/unicode_printable.inc"
};

bool isPrintable(char32_t c) {
  const auto* after = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), c,
                                       [](char32_t v, const Range& r) { return v < r.first; });
  return after != std::begin(kPrintable) && c <= std::prev(after)->last;
}

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

void appendEscape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      out += fmt::format("\\x{:02x}", byte);
  }
}

}  // namespace

std::optional<Utf8Char> decodeUtf8(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return Utf8Char{lead, 1};
  std::size_t length;
  char32_t min;
  char32_t cp;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80, cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800, cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, cp = lead & 0x07;
  } else {
    return std::nullopt;  // a continuation byte or 0xF8..0xFF
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (!isContinuation(b)) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Utf8Char{cp, length};
}

namespace {

enum class EscapeSet {
  quoted,          // everything quote() escapes
  controls,        // controls but tab, and invalid bytes only
  controlsAndTab,  // controls, tab included, and invalid bytes only
};

// Appends `text`, writing each character of `set` as quote() writes it.
void appendEscaped(std::string& out, std::string_view text, EscapeSet set) {
  while (!text.empty()) {
    auto decoded = decodeUtf8(text);
    if (!decoded) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    char32_t c = decoded->codePoint;
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    const bool kept = (set == EscapeSet::controls && (!control || c == '\t')) ||
                      (set == EscapeSet::controlsAndTab && !control);
    if (kept) {
      out.append(text.substr(0, decoded->length));
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      appendEscape(out, static_cast<unsigned char>(c));
    } else if (!isPrintable(c)) {
      out += c <= 0xFFFF ? fmt::format("\\u{:04x}", static_cast<std::uint32_t>(c))
                         : fmt::format("\\U{:08x}", static_cast<std::uint32_t>(c));
    } else {
      out.append(text.substr(0, decoded->length));
    }
    text.remove_prefix(decoded->length);
  }
}

}  // namespace

// Printable text is kept as it is so that names in any script read naturally;
// everything that could hide, reorder or garble the text on a terminal is
// spelt out as an escape, and each byte that is not valid UTF-8 is shown alone.
std::string quote(std::string_view text) {
  std::string out = "\"";
  appendEscaped(out, text, EscapeSet::quoted);
  out += '"';
  return out;
}

std::string escapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text, EscapeSet::controls);
  return out;
}

std::string escapeControlsAndTab(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text, EscapeSet::controlsAndTab);
  return out;
}

bool isUnicodeSpace(char32_t c) {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trimBytes(std::string_view text, std::string_view bytes) {
  const std::size_t first = text.find_first_not_of(bytes);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(bytes) - first + 1);
}

std::string_view trimSpace(std::string_view text) {
  while (true) {
    auto first = decodeUtf8(text);
    if (!first || !isUnicodeSpace(first->codePoint)) break;
    text.remove_prefix(first->length);
  }
  while (!text.empty()) {
    // The last code point starts at most three continuation bytes back.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           isContinuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    auto last = decodeUtf8(text.substr(start));
    if (!last || start + last->length != text.size() || !isUnicodeSpace(last->codePoint)) break;
    text.remove_suffix(last->length);
  }
  return text;
}

std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string toUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string lowerFirstAscii(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z')
    out[0] = static_cast<char>(out[0] - 'A' + 'a');
  return out;
}

bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// By hand: the crypto libraries' own hex helpers write upper case with colons.
std::string toHexLower(std::span<const unsigned char> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (unsigned char byte : bytes) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0x0f];
  }
  return hex;
}

}  // namespace talvoro
