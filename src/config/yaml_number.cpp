// Hand-written rather than std::from_chars / strtod: those round a float
// through double, which cannot truncate 9223372036854775807.9 or 1e18+0.5
// exactly, and none of them knows YAML's notations. Here the decimal digits
// are shifted by the exponent as text, so truncation is exact.
#include "config/yaml_number.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace talvoro {
namespace {

constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinValue = std::numeric_limits<std::int64_t>::min();
// An exponent beyond this already puts any non-zero digit out of range (or
// below 1), so larger ones are clamped to keep the arithmetic small.
constexpr std::int64_t kExponentCap = 1'000'000'000;

unsigned digitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 99;
}

bool allDigitsOf(std::string_view digits, unsigned base) {
  for (char c : digits) {
    if (digitValue(c) >= base) return false;
  }
  return !digits.empty();
}

// The value of `digits` in `base`; nullopt when it does not fit in 64 bits.
std::optional<std::uint64_t> magnitudeOf(std::string_view digits, unsigned base) {
  std::uint64_t value = 0;
  for (char c : digits) {
    const unsigned digit = digitValue(c);
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

// Leading decimal digits of `text`, removed from it.
std::string_view takeDigits(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  std::string_view digits = text.substr(0, n);
  text.remove_prefix(n);
  return digits;
}

using MagnitudeResult = std::expected<std::optional<std::uint64_t>, YamlNumberProblem>;

// [digits][.digits][(e|E)[sign]digits], at least one mantissa digit; the
// magnitude of its integer part, nullopt when that exceeds 64 bits.
MagnitudeResult decimalMagnitude(std::string_view text) {
  const std::string_view whole = takeDigits(text);
  std::string_view fraction;
  if (!text.empty() && text.front() == '.') {
    text.remove_prefix(1);
    fraction = takeDigits(text);
  }
  if (whole.empty() && fraction.empty()) return std::unexpected(YamlNumberProblem::kNotANumber);

  std::int64_t exponent = 0;
  if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
    text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
      negative = text.front() == '-';
      text.remove_prefix(1);
    }
    const std::string_view digits = takeDigits(text);
    if (digits.empty()) return std::unexpected(YamlNumberProblem::kNotANumber);
    for (char c : digits) exponent = std::min(kExponentCap, exponent * 10 + (c - '0'));
    if (negative) exponent = -exponent;
  }
  if (!text.empty()) return std::unexpected(YamlNumberProblem::kNotANumber);

  // value = digits * 10^shift; keep only the digits before the decimal point.
  std::string digits = std::string(whole) + std::string(fraction);
  const std::int64_t shift = exponent - static_cast<std::int64_t>(fraction.size());
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return std::optional<std::uint64_t>(0);
  digits.erase(0, first);
  if (shift >= 0) {
    // 20 digits already exceed 64 bits; stop before appending a huge run.
    if (shift > 20 || digits.size() + static_cast<std::size_t>(shift) > 20) {
      return std::optional<std::uint64_t>();
    }
    digits.append(static_cast<std::size_t>(shift), '0');
  } else {
    const std::uint64_t drop = static_cast<std::uint64_t>(-shift);
    if (drop >= digits.size()) return std::optional<std::uint64_t>(0);
    digits.resize(digits.size() - static_cast<std::size_t>(drop));
  }
  return magnitudeOf(digits, 10);
}

MagnitudeResult magnitude(std::string_view text) {
  for (auto [prefix, base] : {std::pair{"0x", 16u}, std::pair{"0o", 8u}}) {
    if (text.starts_with(prefix)) {
      const std::string_view digits = text.substr(2);
      if (!allDigitsOf(digits, base)) return std::unexpected(YamlNumberProblem::kNotANumber);
      return magnitudeOf(digits, base);
    }
  }
  return decimalMagnitude(text);
}

}  // namespace

std::expected<std::int64_t, YamlNumberProblem> readYamlWholeNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const MagnitudeResult value = magnitude(text);
  if (!value) return std::unexpected(value.error());
  const std::optional<std::uint64_t>& size = *value;
  if (!negative) {
    if (!size || *size > kMaxPositive) return std::unexpected(YamlNumberProblem::kTooLarge);
    return static_cast<std::int64_t>(*size);
  }
  if (!size || *size > kMaxPositive) return kMinValue;  // at or below the smallest
  return -static_cast<std::int64_t>(*size);
}

}  // namespace talvoro
