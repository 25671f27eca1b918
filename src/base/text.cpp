// Placeholder until this part is built.
#include "base/text.h"

namespace talvoro {
std::string quote(std::string_view text) { return "\"" + std::string(text) + "\""; }
bool isUnicodeSpace(char32_t c) { return c == ' ' || (c >= 9 && c <= 13); }
std::string_view trimSpace(std::string_view text) {
  while (!text.empty() && isUnicodeSpace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && isUnicodeSpace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}
std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}
std::string toUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}
bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b) { return toLowerAscii(a) == toLowerAscii(b); }
}  // namespace talvoro
