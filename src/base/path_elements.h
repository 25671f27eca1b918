// Element-level building blocks shared by the lexical path rules of both
// platforms: folding a text into its cleaned elements, joining them back, and
// the walk from one element list to another. Pure text functions; the rules
// passed in say what a separator is. The returned views point into the text
// handed in, which must outlive them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/path_rules.h"
#include "base/text.h"

namespace talvoro {

using PathElements = std::vector<std::string_view>;

// The elements of `text` between separators with empty and "." elements
// dropped and each ".." folded into a preceding element that is not itself
// "..". A ".." with nothing before it is dropped when the text is rooted (there
// is nothing above the root) and kept when it is not.
inline PathElements foldPathElements(const PathRules& rules, std::string_view text, bool rooted) {
  PathElements out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !rules.isSeparator(text[end])) ++end;
    std::string_view element = text.substr(start, end - start);
    start = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
        continue;
      }
      if (rooted) continue;
    }
    out.push_back(element);
  }
  return out;
}

inline std::string joinPathElements(const PathElements& elements, char separator) {
  std::string out;
  for (std::string_view element : elements) {
    if (!out.empty()) out += separator;
    out.append(element);
  }
  return out;
}

// The elements leading from `base` to `target`: the common leading elements
// dropped, then one ".." for each element of `base` left over, then the rest
// of `target`. nullopt when a ".." is left over in `base`: the name of the
// directory it climbs to is unknown, so no way back down can be written.
inline std::optional<PathElements> walkPathElements(const PathElements& base,
                                                    const PathElements& target, bool ignoreCase) {
  std::size_t common = 0;
  while (common < base.size() && common < target.size() &&
         (ignoreCase ? equalsIgnoreCaseAscii(base[common], target[common])
                     : base[common] == target[common])) {
    ++common;
  }
  PathElements out;
  for (std::size_t i = common; i < base.size(); ++i) {
    if (base[i] == "..") return std::nullopt;
    out.emplace_back("..");
  }
  out.insert(out.end(), target.begin() + static_cast<std::ptrdiff_t>(common), target.end());
  return out;
}

// The error of a relative() that has no answer.
inline Error notRelativeError(std::string_view base, std::string_view target) {
  std::string message = "can't make ";
  message.append(target).append(" relative to ").append(base);
  return Error(std::move(message));
}

}  // namespace talvoro
