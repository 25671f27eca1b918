// What every fuzz target uses to report a broken invariant: the rule and the
// texts involved go to standard error, then abort() makes libFuzzer save the
// input as a crash artifact.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/text.h"

namespace talvoro::fuzz {

inline void require(bool holds, std::string_view rule, std::string_view input,
                    std::string_view got = {}) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %.*s\n  input: %s\n  got:   %s\n",
               static_cast<int>(rule.size()), rule.data(), quote(input).c_str(),
               quote(got).c_str());
  std::abort();
}

inline std::string_view asText(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace talvoro::fuzz
