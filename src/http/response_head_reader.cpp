#include "http/response_head_reader.h"

#include "base/text.h"

namespace talvoro {
namespace {

// What a head line may hold around its value, and a blank line is made of.
constexpr std::string_view kBlanks = " \t\r\n";

std::optional<long long> decimal(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

HeadLine ResponseHeadReader::take(std::string_view line) {
  if (line.starts_with("HTTP/")) {
    fields_ = HeadFields{};
    fields_.statusLine = std::string(line);
    return HeadLine::status;
  }
  if (trimBytes(line, kBlanks).empty()) return HeadLine::end;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return HeadLine::field;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = trimBytes(line.substr(colon + 1), kBlanks);
  if (equalsIgnoreCaseAscii(name, "Location")) {
    if (!fields_.location) fields_.location = std::string(value);
  } else if (equalsIgnoreCaseAscii(name, "Content-Encoding")) {
    fields_.contentEncodings.emplace_back(value);
  } else if (equalsIgnoreCaseAscii(name, "Content-Length")) {
    fields_.contentLength = decimal(value);
  } else if (equalsIgnoreCaseAscii(name, "Transfer-Encoding")) {
    fields_.transferCoded = true;
  }
  return HeadLine::field;
}

}  // namespace talvoro
