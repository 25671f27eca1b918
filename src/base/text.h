// Text helpers shared by every subsystem.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace talvoro {

// The text in double quotes, as messages show it: backslash and double quote
// escaped with a backslash; \a \b \f \n \r \t \v for those controls; other
// control and non-printable characters as \xHH, \uHHHH or \UHHHHHHHH; bytes
// that are not valid UTF-8 as \xHH; printable Unicode kept as it is.
std::string quote(std::string_view text);

// `text` with only its controls escaped as quote() writes them, without the
// quotes: C0 controls but tab, DEL and U+0080..U+009F, and bytes that are not
// valid UTF-8. For text from elsewhere shown unquoted in a message, so that it
// cannot start a line or steer a terminal; everything else is kept as it is.
std::string escapeControls(std::string_view text);

// escapeControls() with the tab escaped too, as "\t": for a line whose columns
// are counted, such as the status line, where a tab would move the cursor on
// to the terminal's next tab stop.
std::string escapeControlsAndTab(std::string_view text);

// One code point decoded from UTF-8 and the number of bytes it took.
struct Utf8Char {
  char32_t codePoint;
  std::size_t length;
};

// The code point at the start of `text`, or nullopt when `text` is empty or
// does not start with a valid UTF-8 sequence (overlong forms, surrogates, code
// points above U+10FFFF and truncated sequences are invalid).
std::optional<Utf8Char> decodeUtf8(std::string_view text);

// True for a code point of the Unicode White_Space property.
bool isUnicodeSpace(char32_t codePoint);

// `text` without leading and trailing Unicode white space (UTF-8 decoded; an
// invalid byte is not white space). Inner white space stays.
std::string_view trimSpace(std::string_view text);

// `text` without the leading and trailing bytes that are in `bytes`, such as
// the blanks " \t" around a header value. Inner ones stay.
std::string_view trimBytes(std::string_view text, std::string_view bytes);

// ASCII case mapping; other bytes are left as they are.
std::string toLowerAscii(std::string_view text);
std::string toUpperAscii(std::string_view text);
// `text` with its first byte lower-cased when it is an ASCII letter.
std::string lowerFirstAscii(std::string_view text);

// Bytes as lowercase hexadecimal, two digits each.
std::string toHexLower(std::span<const unsigned char> bytes);

// Compares two texts ignoring ASCII letter case.
bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b);

}  // namespace talvoro
