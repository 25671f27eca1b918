// NO_PROXY lists through noProxyCovers. The input is a list, a host and a
// port, separated by line feeds. A list covers a host exactly when one of its
// comma-separated entries alone covers it; blanks around the entries and the
// letter case of the list and of the host change nothing; a "*" entry covers
// everything. And lists written from the host itself cover it: a plain name
// as itself, with a leading "." or "*.", and by a name it lies under; an IP
// address as itself and by every address block it lies in; either with its
// own port, but not with another one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "http/proxy_settings.h"
#include "os/ip_address.h"

using namespace talvoro;

namespace {

// Without the blanks (spaces and tabs) around it.
std::string_view trimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string_view> entriesOf(std::string_view list) {
  std::vector<std::string_view> entries;
  for (std::size_t start = 0;;) {
    const std::size_t comma = list.find(',', start);
    entries.push_back(list.substr(start, comma - start));
    if (comma == std::string_view::npos) return entries;
    start = comma + 1;
  }
}

std::string flippedCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

// Labels of small letters, digits and hyphens joined by single dots.
bool isPlainName(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.back() == '.') return false;
  char previous = '.';
  for (char c : host) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!allowed || (c == '.' && previous == '.')) return false;
    previous = c;
  }
  return !parseIpAddress(host);
}

bool isPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void requireCovers(std::string_view list, std::string_view host, std::string_view port,
                   bool expected, std::string_view input) {
  fuzz::require(noProxyCovers(list, host, port) == expected,
                expected ? "a list written from the host covers it"
                         : "a list for another port does not cover the host",
                input, std::string(list) + " | " + std::string(host) + " | " + std::string(port));
}

// Lists made from `host` alone, with and without its port.
void checkListsOfTheHost(std::string_view host, std::string_view port, std::string_view input) {
  std::vector<std::string> covering;
  if (isPlainName(host)) {
    const std::string name(host);
    covering = {name, "." + name, "*." + name, flippedCase(name)};
    // The name it lies under, unless that reads as an address ("x.1.2.3.4").
    if (const std::size_t dot = name.find('.'); dot != std::string::npos) {
      const std::string parent = name.substr(dot + 1);
      if (!parseIpAddress(parent)) covering.push_back(parent);
    }
  } else if (const auto ip = parseIpAddress(host); ip && ip->family == IpAddress::Family::v4) {
    const std::string address(host);
    covering = {address};
    for (int bits = 0; bits <= 32; bits += 8)
      covering.push_back(address + "/" + std::to_string(bits));
  } else {
    return;
  }
  for (const std::string& entry : covering) {
    requireCovers(entry, host, port, true, input);
    requireCovers("x.invalid, " + entry + " ,", host, port, true, input);
    if (isPort(port) && entry.find('/') == std::string::npos) {
      const std::string otherPort = std::stoul(std::string(port)) == 1 ? "2" : "1";
      requireCovers(entry + ":" + std::string(port), host, port, true, input);
      requireCovers(entry + ":" + otherPort, host, port, false, input);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::asText(data, size);
  const std::size_t first = input.find('\n');
  const std::size_t second = first == std::string_view::npos ? first : input.find('\n', first + 1);
  const std::string_view list = input.substr(0, first);
  const std::string_view host = first == std::string_view::npos
                                    ? std::string_view()
                                    : input.substr(first + 1, second - first - 1);
  const std::string_view port =
      second == std::string_view::npos ? std::string_view("80") : input.substr(second + 1);

  const bool covers = noProxyCovers(list, host, port);
  bool byAnEntry = false;
  bool star = false;
  std::string padded;
  for (std::string_view entry : entriesOf(list)) {
    byAnEntry = byAnEntry || noProxyCovers(entry, host, port);
    star = star || trimBlanks(entry) == "*";
    padded += " \t" + std::string(entry) + "\t ,";
  }
  fuzz::require(covers == byAnEntry, "a list covers a host when one of its entries does", input);
  fuzz::require(!star || covers, "a \"*\" entry covers every host", input);
  fuzz::require(noProxyCovers(padded, host, port) == covers,
                "blanks around the entries change nothing", input, padded);
  fuzz::require(noProxyCovers(flippedCase(list), flippedCase(host), port) == covers,
                "letter case changes nothing", input);

  checkListsOfTheHost(host, port, input);
  return 0;
}
