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

}  // namespace talvoro::test
