// Matching a text against a simple shape, for outputs that hold a timestamp,
// a random number or another program's words. Hand-written rather than
// std::regex: g++ 12 reports false maybe-uninitialized warnings inside
// <regex> in the sanitizer build, which -Werror turns into errors.
//
// In a shape, '#' stands for one decimal digit, '@' for one or more, '*' for
// any text (also none); every other character stands for itself.
#pragma once

#include <string_view>

namespace talvoro::test {

bool matchesShape(std::string_view shape, std::string_view text);

}  // namespace talvoro::test
