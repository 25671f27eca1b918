#include "base/text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "support/utf8_encode.h"

namespace talvoro {
namespace {

using namespace std::string_view_literals;

using test::utf8;

constexpr char32_t kWhiteSpace[] = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

TEST(Quote, EscapesWhatCannotBeReadAndKeepsPrintableText) {
  struct Row {
    std::string_view input;
    std::string_view quoted;
  } rows[] = {
      // ASCII and the escapes of its special characters
      {"", R"("")"},
      {"plain text 123", R"("plain text 123")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\Users\me\sync.yaml)", R"("C:\\Users\\me\\sync.yaml")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\x01\x1b\x1f\x7f", R"("\x01\x1b\x1f\x7f")"},
      {"a\0b"sv, R"("a\x00b")"},
      // bytes that are not valid UTF-8, each shown alone
      {"\xff", R"("\xff")"},
      {"\x80x", R"("\x80x")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong "/"
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},          // overlong, three bytes
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate U+D800
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"\xe2\x82", R"("\xe2\x82")"},                  // truncated at the end
      {"\xe2\x82x", R"("\xe2\x82x")"},                // truncated before ASCII
      {"\xf0\x9f\x98", R"("\xf0\x9f\x98")"},
      // valid but not printable: controls, format characters, separators,
      // private use, noncharacters
      {"\u0080\u0085\u009f", R"("\u0080\u0085\u009f")"},
      {"a\u00a0b", R"("a\u00a0b")"},
      {"\u00ad\u200b\u200f\u202e\u2060\ufeff\ufffb",
       R"("\u00ad\u200b\u200f\u202e\u2060\ufeff\ufffb")"},
      {"\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000",
       R"("\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000")"},
      {"\ue000\uf8ff", R"("\ue000\uf8ff")"},
      {"\xef\xbf\xbe\xef\xbf\xbf", R"("\ufffe\uffff")"},
      {"\U000F0000\U0010FFFD\U000E0001", R"("\U000f0000\U0010fffd\U000e0001")"},
      {"\xf0\x9f\xbf\xbf", R"("\U0001ffff")"},
      // printable Unicode kept as it is
      {"café Ünïcødé", R"("café Ünïcødé")"},
      {"日本語のファイル", R"("日本語のファイル")"},
      {"e\u0301 € \ufffd 😀 𝄞", "\"e\u0301 € \ufffd 😀 𝄞\""},  // mark, symbols, emoji
  };
  for (const Row& row : rows) {
    EXPECT_EQ(quote(row.input), row.quoted) << "expected " << row.quoted;
  }
}

// escapeControls and escapeControlsAndTab, which differ in the tab alone.
TEST(EscapeControls, EscapesControlsAndInvalidBytesAsQuoteDoesAndKeepsTheRest) {
  struct Row {
    std::string_view input;
    std::string_view escaped;
    std::optional<std::string_view> tabEscaped = std::nullopt;  // when it differs
  } rows[] = {
      {"", ""},
      {"Not Found", "Not Found"},
      {"Fine\tand dandy ", "Fine\tand dandy ", R"(Fine\tand dandy )"},
      {"\t\t", "\t\t", R"(\t\t)"},
      {R"(say "hi" \ bye)", R"(say "hi" \ bye)"},
      {"\a\b\f\n\r\v", R"(\a\b\f\n\r\v)"},
      {"\x01\x1b[2J\x1f\x7f", R"(\x01\x1b[2J\x1f\x7f)"},
      {"a\0b"sv, R"(a\x00b)"},
      {"\u0080\u0085\u009f", R"(\u0080\u0085\u009f)"},
      {"\xff\xc0\xaf\xed\xa0\x80\xe2\x82", R"(\xff\xc0\xaf\xed\xa0\x80\xe2\x82)"},
      // other characters quote() would spell out stay as they are
      {"a\u00a0b\u200b\u202e\ufeff", "a\u00a0b\u200b\u202e\ufeff"},
      {"café 日本 😀", "café 日本 😀"},
      {"Not Found\rFAKE 2026-01-01 00:00:00 SYNC completed successfully",
       R"(Not Found\rFAKE 2026-01-01 00:00:00 SYNC completed successfully)"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(escapeControls(row.input), row.escaped) << "input " << quote(row.input);
    EXPECT_EQ(escapeControlsAndTab(row.input), row.tabEscaped.value_or(row.escaped))
        << "input " << quote(row.input);
  }
}

// One row per general category, with code points whose category later
// versions of Unicode will not change: long-assigned characters, surrogates,
// private use, noncharacters and long-unassigned points.
TEST(Quote, PrintableIsLettersMarksNumbersPunctuationSymbolsAndTheSpace) {
  struct Row {
    std::string_view category;
    std::vector<char32_t> codePoints;
    bool printable;
  } rows[] = {
      {"Lu", {0x0041, 0x00C0, 0x0391, 0x0410}, true},
      {"Ll", {0x0061, 0x00DF, 0x03B1, 0x0430}, true},
      {"Lt", {0x01C5, 0x1F88}, true},
      {"Lm", {0x02B0, 0x3005}, true},
      {"Lo", {0x05D0, 0x4E00, 0xAC00, 0x20000}, true},
      {"Mn", {0x0301, 0x05B0}, true},
      {"Mc", {0x0903, 0x0BBE}, true},
      {"Me", {0x0488, 0x20DD}, true},
      {"Nd", {0x0030, 0x0660, 0xFF10}, true},
      {"Nl", {0x16EE, 0x2160, 0x3007}, true},
      {"No", {0x00B2, 0x00BC, 0x2460}, true},
      {"Pc", {0x005F, 0x203F}, true},
      {"Pd", {0x002D, 0x2013}, true},
      {"Ps", {0x0028, 0x300C}, true},
      {"Pe", {0x0029, 0x300D}, true},
      {"Pi", {0x00AB, 0x2018}, true},
      {"Pf", {0x00BB, 0x2019}, true},
      {"Po", {0x0021, 0x00BF, 0x3002}, true},
      {"Sm", {0x002B, 0x2200}, true},
      {"Sc", {0x0024, 0x20AC}, true},
      {"Sk", {0x005E, 0x02C2}, true},
      {"So", {0x00A9, 0x2603, 0x1F600}, true},
      {"Zs, the ASCII space", {0x0020}, true},
      {"Zs, other spaces", {0x00A0, 0x1680, 0x2000, 0x202F, 0x3000}, false},
      {"Zl", {0x2028}, false},
      {"Zp", {0x2029}, false},
      {"Cc", {0x0080, 0x0085, 0x009F}, false},
      {"Cf", {0x00AD, 0x0600, 0x200B, 0x2060, 0xFEFF, 0xE0001}, false},
      {"Co", {0xE000, 0xF8FF, 0xF0000, 0x10FFFD}, false},
      {"Cn, noncharacters", {0xFDD0, 0xFDEF, 0xFFFE, 0xFFFF, 0x1FFFF, 0x10FFFF}, false},
      {"Cn, long unassigned", {0x0378, 0x0379, 0x0380, 0x0383}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.category);
    for (char32_t c : row.codePoints) {
      const std::string text = utf8(c);
      const std::string escape = c <= 0xFFFF ? fmt::format("\\u{:04x}", static_cast<unsigned>(c))
                                             : fmt::format("\\U{:08x}", static_cast<unsigned>(c));
      EXPECT_EQ(quote(text), "\"" + (row.printable ? text : escape) + "\"")
          << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
  // Surrogates (Cs) are not valid in UTF-8: their bytes are shown one by one.
  EXPECT_EQ(quote("\xed\xa0\x80\xed\xbf\xbf"), R"("\xed\xa0\x80\xed\xbf\xbf")");
}

TEST(UnicodeSpace, IsExactlyTheWhiteSpaceProperty) {
  for (char32_t c : kWhiteSpace) {
    EXPECT_TRUE(isUnicodeSpace(c)) << std::hex << "U+" << static_cast<unsigned>(c);
  }
  constexpr char32_t kNotSpace[] = {0x0000, 0x0008, 0x000E, 0x001F, 0x0021, 0x0084, 0x00AD,
                                    0x180E, 0x200B, 0x200C, 0x2060, 0xFEFF, 0x1FFF, 0x2030};
  for (char32_t c : kNotSpace) {
    EXPECT_FALSE(isUnicodeSpace(c)) << std::hex << "U+" << static_cast<unsigned>(c);
  }
}

TEST(TrimSpace, RemovesEveryWhiteSpaceCodePointAtBothEndsAndKeepsInnerOnes) {
  for (char32_t c : kWhiteSpace) {
    std::string space = utf8(c);
    std::string input = space + space + "a" + space + "b" + space;
    EXPECT_EQ(trimSpace(input), "a" + space + "b") << std::hex << "U+" << static_cast<unsigned>(c);
  }
}

TEST(TrimSpace, StopsAtWhatIsNotWhiteSpace) {
  struct Row {
    std::string_view input;
    std::string_view trimmed;
  } rows[] = {
      {"", ""},
      {" \t\r\n\u3000", ""},
      {"\ufeffabc\ufeff", "\ufeffabc\ufeff"},    // byte-order mark is not space
      {" \u200b x \u200b ", "\u200b x \u200b"},  // zero-width space is not space
      {" \xff abc", "\xff abc"},                 // invalid byte stops the trim
      {" abc \x80 ", "abc \x80"},                // stray continuation byte
      {"abc \xe2\x80", "abc \xe2\x80"},          // truncated U+2000 at the end
      {"\xe2\x80 abc", "\xe2\x80 abc"},          // truncated at the start
      {"abc \xc2\xa0\xc2\xa0", "abc"},
      {"\xa0 abc", "\xa0 abc"},  // Latin-1 no-break space byte
  };
  for (const Row& row : rows) {
    EXPECT_EQ(trimSpace(row.input), row.trimmed) << "input: " << quote(row.input);
  }
}

TEST(TrimBytes, TakesOnlyTheGivenBytesFromBothEnds) {
  struct Row {
    std::string_view input;
    std::string_view trimmed;
  } rows[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\t a b \r\n", "a b"},
      {"\xc2\xa0"
       "a\v",
       "\xc2\xa0"
       "a\v"},  // no-break space and vertical tab are not given
  };
  for (const Row& row : rows) {
    EXPECT_EQ(trimBytes(row.input, " \t\r\n"), row.trimmed) << "input: " << quote(row.input);
  }
}

TEST(Utf8, DecodesBoundariesAndRejectsMalformedSequences) {
  struct Row {
    std::string_view input;
    char32_t codePoint;  // 0 with length 0: invalid
    std::size_t length;
  } rows[] = {
      {"\x7f", 0x7F, 1},
      {"\xc2\x80", 0x80, 2},
      {"\xdf\xbf", 0x7FF, 2},
      {"\xe0\xa0\x80", 0x800, 3},
      {"\xed\x9f\xbf", 0xD7FF, 3},
      {"\xee\x80\x80", 0xE000, 3},
      {"\xf0\x90\x80\x80", 0x10000, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"", 0, 0},
      {"\xc1\xbf", 0, 0},
      {"\xf0\x8f\xbf\xbf", 0, 0},
      {"\xed\xbf\xbf", 0, 0},
      {"\xf5\x80\x80\x80", 0, 0},
      {"\xf8\x88\x80\x80\x80", 0, 0},
      {"\xc2", 0, 0},
      {"\xc2\xc2", 0, 0},
  };
  for (const Row& row : rows) {
    auto decoded = decodeUtf8(row.input);
    if (row.length == 0) {
      EXPECT_FALSE(decoded) << quote(row.input);
    } else {
      ASSERT_TRUE(decoded) << quote(row.input);
      EXPECT_EQ(decoded->codePoint, row.codePoint) << quote(row.input);
      EXPECT_EQ(decoded->length, row.length) << quote(row.input);
    }
  }
}

TEST(AsciiCase, MapsOnlyAsciiLetters) {
  EXPECT_EQ(toLowerAscii("HTTPS://Ex-AMPLE_1.ÉÀ"), "https://ex-ample_1.ÉÀ");
  EXPECT_EQ(toUpperAscii("abcdef0123 éà"), "ABCDEF0123 éà");
  EXPECT_TRUE(equalsIgnoreCaseAscii("Content-Encoding", "content-ENCODING"));
  EXPECT_FALSE(equalsIgnoreCaseAscii("gzip", "gzip "));
  EXPECT_FALSE(equalsIgnoreCaseAscii("É", "é"));
  EXPECT_FALSE(equalsIgnoreCaseAscii("[", "{"));  // 0x5B and 0x7B differ by the case bit
}

}  // namespace
}  // namespace talvoro
