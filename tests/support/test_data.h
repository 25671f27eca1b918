// Sizes and bytes for test data.
#pragma once

#include <cstddef>
#include <string>

namespace talvoro::test {

inline constexpr std::size_t kKiB = 1024;
inline constexpr std::size_t kMiB = 1024 * kKiB;

// `size` bytes that are not all alike, so that a cut, shifted, doubled or
// mixed copy is told apart: the bytes of two seeds below 251 differ at every
// offset, and each 4 KiB block differs from the next 250.
inline std::string patternedBytes(std::size_t size, unsigned seed = 0) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    out[i] = static_cast<char>((i * 131 + i / 4096 * 7 + seed) % 251);
  }
  return out;
}

}  // namespace talvoro::test
