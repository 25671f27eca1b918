// The tests' one text matcher: a text against a simple shape, for outputs
// that hold a timestamp, a random number or another program's words; and the
// random number of a temporary name written as N. Hand-written rather than
// std::regex: a shape reads as the text it stands for.
//
// In a shape, '#' stands for one decimal digit, '@' for one or more, '*' for
// any text (also none); every other character stands for itself.
#pragma once

#include <string>
#include <string_view>

namespace talvoro::test {

bool matchesShape(std::string_view shape, std::string_view text);

// `path` with the number of a temporary name at its end written as N
// ("dir/app.123.tmp" as "dir/app.N.tmp"); any other path as it is.
std::string withTempNumberAsN(std::string_view path);

}  // namespace talvoro::test
