// A YAML number read as a whole signed 64-bit count.
//
// readYamlWholeNumber accepts the text of a plain scalar that is a YAML integer
// (decimal with an optional sign, or 0x hexadecimal / 0o octal, optionally
// signed) or a YAML float (a fractional part and/or an exponent, such as 2.9,
// .5, 1. or -1e3). A float is truncated toward zero exactly, digit by digit.
// A value above the largest int64 fails with kTooLarge; one below the smallest
// reads as the smallest. Anything else (blank, booleans, dates, words, .inf,
// .nan, digit separators, a sign alone) fails with kNotANumber.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

namespace talvoro {

enum class YamlNumberProblem { kNotANumber, kTooLarge };

std::expected<std::int64_t, YamlNumberProblem> readYamlWholeNumber(std::string_view text);

}  // namespace talvoro
