#include "base/display_width.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/utf8_encode.h"

namespace talvoro {
namespace {

using test::utf8;

TEST(ColumnWidth, WideAndFullwidthTakeTwoMarksAndFormatCharactersNoneTheRestOne) {
  const struct Row {
    char32_t codePoint;
    int columns;
    const char* what;
  } rows[] = {
      {U'a', 1, "ASCII letter"},
      {U' ', 1, "space"},
      {0x00E9, 1, "e with acute, precomposed"},
      {0x00A7, 1, "section sign, ambiguous width"},
      {0xFF71, 1, "halfwidth katakana"},
      {0xE000, 1, "private use"},
      {0x0378, 1, "unassigned, outside the ideographic planes"},
      {0x1160, 1, "Hangul medial vowel, neutral width"},
      {0x00AD, 1, "soft hyphen, a format character that is shown"},
      {0x0600, 1, "Arabic number sign, a prepended concatenation mark"},
      {0x110BD, 1, "Kaithi number sign, a prepended concatenation mark"},
      {0x0301, 0, "combining acute accent (Mn)"},
      {0x20DD, 0, "combining enclosing circle (Me)"},
      {0x302A, 0, "ideographic level tone mark, Mn and wide"},
      {0xFE0F, 0, "variation selector 16 (Mn)"},
      {0x200B, 0, "zero-width space (Cf)"},
      {0x200D, 0, "zero-width joiner (Cf)"},
      {0x200F, 0, "right-to-left mark (Cf)"},
      {0xFEFF, 0, "zero-width no-break space (Cf)"},
      {0xE0001, 0, "language tag (Cf)"},
      {0x1100, 2, "Hangul initial consonant"},
      {0x3000, 2, "ideographic space (F)"},
      {0x4E00, 2, "CJK ideograph"},
      {0x30A2, 2, "katakana"},
      {0xAC00, 2, "Hangul syllable"},
      {0xFF21, 2, "fullwidth A (F)"},
      {0x1F600, 2, "emoji"},
      {0x20000, 2, "ideograph, plane 2"},
      {0x3FFFD, 2, "unassigned in plane 3, wide by default"},
      {0x10FFFF, 1, "last code point"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(columnWidth(row.codePoint), row.columns) << row.what;
  }
}

TEST(DisplayWidth, CutsToColumnsNeverInsideACharacter) {
  const std::string cjk = utf8(0x65E5) + utf8(0x672C) + utf8(0x8A9E);  // three wide
  const std::string accented = "e" + utf8(0x0301);                     // one column
  const struct Row {
    std::string text;
    std::size_t columns;
    std::string cut;
  } rows[] = {
      {"", 5, ""},
      {"abc", 0, ""},
      {"abc", 2, "ab"},
      {"abc", 80, "abc"},
      {cjk, 6, cjk},
      {cjk, 5, cjk.substr(0, 6)},  // the third would need columns 5 and 6
      {cjk, 1, ""},
      {"ab" + cjk, 3, "ab"},
      {accented + "x", 1, accented},  // the mark stays with its letter
      {"a" + utf8(0x200B) + "b", 1, "a" + utf8(0x200B)},
      {std::string("a\xff") + "b", 2, "a\xff"},  // an invalid byte takes one column
      {"\xe6\x97", 1, "\xe6"},                   // so does each byte of a cut sequence
      {utf8(0x1F600) + "!", 2, utf8(0x1F600)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(cutToColumns(row.text, row.columns), row.cut) << row.text << " in " << row.columns;
  }
}

}  // namespace
}  // namespace talvoro
