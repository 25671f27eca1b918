// Any bytes through quote(): the result is valid UTF-8, begins and ends with a
// double quote, and reading its escapes back gives the input byte for byte.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/text.h"
#include "fuzz_check.h"
#include "support/utf8_encode.h"

using namespace talvoro;

namespace {

// Strict UTF-8 (RFC 3629), written apart from the code under test.
bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(i);
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
    }
    unsigned char second = length > 1 ? byte(i + 1) : 0;
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
      return false;
    }
    i += length;
  }
  return true;
}

using talvoro::test::appendUtf8;

std::optional<std::uint32_t> hexValue(std::string_view digits) {
  std::uint32_t value = 0;
  for (char c : digits) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return std::nullopt;  // quote() writes lower-case hex only
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  return value;
}

// The inverse of quote(): nullopt for anything it would not write.
std::optional<std::string> unquote(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  std::string_view body = quoted.substr(1, quoted.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '"') return std::nullopt;  // an unescaped quote inside
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == body.size()) return std::nullopt;
    char kind = body[i];
    std::string_view simple = "\\\"abfnrtv";
    std::string_view meaning = "\\\"\a\b\f\n\r\t\v";
    if (std::size_t at = simple.find(kind); at != std::string_view::npos) {
      out += meaning[at];
      continue;
    }
    std::size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
    if (digits == 0 || body.size() - i - 1 < digits) return std::nullopt;
    std::optional<std::uint32_t> value = hexValue(body.substr(i + 1, digits));
    if (!value) return std::nullopt;
    if (kind == 'x') {
      out += static_cast<char>(*value);
    } else {
      if (*value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) return std::nullopt;
      appendUtf8(out, static_cast<char32_t>(*value));
    }
    i += digits;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::asText(data, size);
  std::string quoted = quote(input);
  fuzz::require(isValidUtf8(quoted), "quote() writes valid UTF-8", input, quoted);
  fuzz::require(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"',
                "quote() begins and ends with a double quote", input, quoted);
  std::optional<std::string> back = unquote(quoted);
  fuzz::require(back && *back == input, "unquoting quote(x) gives x back", input, quoted);
  return 0;
}
