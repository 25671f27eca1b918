// How many columns text takes on a terminal, and cutting it to a width.
//
// The rule: a code point of East Asian Width W or F takes two columns; a
// combining mark (Mn, Me) or a format character (Cf: zero-width space and
// joiners, direction marks...) takes none, but the soft hyphen and the
// prepended concatenation marks, which are shown; everything else takes one,
// ambiguous-width characters, controls and bytes that are not valid UTF-8
// included. Both tables are generated from the Unicode Character Database at
// build time (cmake/unicode_width.cmake).
#pragma once

#include <cstddef>
#include <string_view>

namespace talvoro {

// 0, 1 or 2 by the rule above.
int columnWidth(char32_t codePoint);

// The longest start of `text` that takes at most `columns` columns, never
// ending inside a character; characters of no width after the last one kept
// stay with it.
std::string_view cutToColumns(std::string_view text, std::size_t columns);

}  // namespace talvoro
