// Hand-written over generated tables: the rule is the program's own (see the
// header); the tables come from the Unicode Character Database.
#include "base/display_width.h"

#include <algorithm>
#include <iterator>
#include <span>

#include "base/text.h"

namespace talvoro {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// kWideRanges and kZeroWidthRanges: sorted, disjoint, never adjacent.
#include "base/unicode_width.inc"

bool isIn(std::span<const Range> ranges, char32_t c) {
  const auto after = std::upper_bound(ranges.begin(), ranges.end(), c,
                                      [](char32_t v, const Range& r) { return v < r.first; });
  return after != ranges.begin() && c <= std::prev(after)->last;
}

// One character at the start of `text`: its length in bytes and its columns.
struct Cell {
  std::size_t length;
  std::size_t columns;
};

Cell firstCell(std::string_view text) {
  const auto decoded = decodeUtf8(text);
  if (!decoded) return {1, 1};
  return {decoded->length, static_cast<std::size_t>(columnWidth(decoded->codePoint))};
}

}  // namespace

int columnWidth(char32_t codePoint) {
  if (codePoint < 0x80) return 1;  // the common case, without a search
  // Zero first: a few combining marks of ideographic text are listed as wide too.
  if (isIn(kZeroWidthRanges, codePoint)) return 0;
  if (isIn(kWideRanges, codePoint)) return 2;
  return 1;
}

std::string_view cutToColumns(std::string_view text, std::size_t columns) {
  std::size_t at = 0;
  std::size_t used = 0;
  while (at < text.size()) {
    const Cell cell = firstCell(text.substr(at));
    if (used + cell.columns > columns) break;
    used += cell.columns;
    at += cell.length;
  }
  return text.substr(0, at);
}

}  // namespace talvoro
