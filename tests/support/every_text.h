// Exhaustive generation of short texts for property checks: every text of up
// to a given length over a small alphabet, the empty text first, shorter
// texts before longer ones.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoro::test {

template <typename Visit>
void forEveryText(std::string_view alphabet, std::size_t maxLength, Visit visit) {
  std::vector<std::string> layer{""};
  visit(std::string());
  for (std::size_t length = 1; length <= maxLength; ++length) {
    std::vector<std::string> next;
    next.reserve(layer.size() * alphabet.size());
    for (const std::string& text : layer) {
      for (char c : alphabet) next.push_back(text + c);
    }
    for (const std::string& text : next) visit(text);
    layer = std::move(next);
  }
}

}  // namespace talvoro::test
