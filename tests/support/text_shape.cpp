#include "support/text_shape.h"

namespace talvoro::test {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool matchesShape(std::string_view shape, std::string_view text) {
  if (shape.empty()) return text.empty();
  char head = shape.front();
  std::string_view rest = shape.substr(1);
  switch (head) {
    case '*':
      for (std::size_t skip = 0; skip <= text.size(); ++skip) {
        if (matchesShape(rest, text.substr(skip))) return true;
      }
      return false;
    case '@':
      for (std::size_t digits = 1; digits <= text.size() && isDigit(text[digits - 1]); ++digits) {
        if (matchesShape(rest, text.substr(digits))) return true;
      }
      return false;
    case '#':
      return !text.empty() && isDigit(text.front()) && matchesShape(rest, text.substr(1));
    default:
      return !text.empty() && text.front() == head && matchesShape(rest, text.substr(1));
  }
}

std::string withTempNumberAsN(std::string_view path) {
  constexpr std::string_view kEnd = ".tmp";
  if (!path.ends_with(kEnd)) return std::string(path);
  const std::size_t digitsEnd = path.size() - kEnd.size();
  std::size_t digitsStart = digitsEnd;
  while (digitsStart > 0 && isDigit(path[digitsStart - 1])) --digitsStart;
  if (digitsStart == digitsEnd || digitsStart == 0 || path[digitsStart - 1] != '.') {
    return std::string(path);
  }
  return std::string(path.substr(0, digitsStart)) + "N.tmp";
}

}  // namespace talvoro::test
