#include "http/proxy_settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "base/text.h"
#include "os/environment.h"
#include "os/ip_address.h"

// Applied by hand: libcurl's own environment handling reads only the
// small-letter http_proxy and rereads the variables at every request, while
// the rules here are capitals first, read once, and loopback always direct.

namespace talvoro {
namespace {

// The first of the two variables that is set and not empty.
std::string environmentValue(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    std::optional<std::string> value = environmentVariable(name);
    if (value && !value->empty()) return *value;
  }
  return {};
}

bool samePrefix(const IpAddress& a, const IpAddress& b, int bits) {
  if (a.family != b.family || bits < 0 || bits > a.bits()) return false;
  const int whole = bits / 8;
  if (!std::equal(a.bytes.begin(), a.bytes.begin() + whole, b.bytes.begin())) return false;
  const int rest = bits % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
  return (a.bytes[whole] & mask) == (b.bytes[whole] & mask);
}

// A host as compared here: lower case, without IPv6 brackets, zone and a
// trailing dot.
std::string normalHost(std::string_view host) {
  std::string out = toLowerAscii(host);
  if (out.starts_with('[')) {
    out.erase(0, 1);
    if (out.ends_with(']')) out.pop_back();
    if (const std::size_t zone = out.find('%'); zone != std::string::npos) out.erase(zone);
  }
  if (out.ends_with('.')) out.pop_back();
  return out;
}

std::optional<unsigned long> portNumber(std::string_view digits) {
  unsigned long value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

struct NoProxyEntry {
  std::string_view address;  // name, address or block
  std::string_view port;     // empty: every port
};

NoProxyEntry splitPort(std::string_view entry) {
  if (entry.starts_with('[')) {
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos) return {entry.substr(1), {}};
    std::string_view after = entry.substr(close + 1);
    return {entry.substr(1, close - 1),
            after.starts_with(':') ? after.substr(1) : after.substr(0, 0)};
  }
  // More than one colon is a bare IPv6 address, which cannot carry a port.
  const std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos || entry.find(':', colon + 1) != std::string_view::npos) {
    return {entry, {}};
  }
  return {entry.substr(0, colon), entry.substr(colon + 1)};
}

bool entryCovers(std::string_view entry, const std::string& host,
                 const std::optional<IpAddress>& hostIp, std::optional<unsigned long> port) {
  const NoProxyEntry parts = splitPort(entry);
  if (!parts.port.empty() && (!port || portNumber(parts.port) != port)) return false;
  std::string address = normalHost(parts.address);

  if (const std::size_t slash = address.find('/'); slash != std::string::npos) {
    auto block = parseIpAddress(std::string_view(address).substr(0, slash));
    auto bits = portNumber(std::string_view(address).substr(slash + 1));
    // Checked before narrowing: a length past the address's width covers nothing.
    if (!block || !bits || *bits > static_cast<unsigned long>(block->bits())) return false;
    return hostIp && samePrefix(*block, *hostIp, static_cast<int>(*bits));
  }
  if (auto ip = parseIpAddress(address)) {
    return hostIp && samePrefix(*ip, *hostIp, ip->bits());
  }
  if (hostIp) return false;
  std::string_view name = address;
  if (name.starts_with("*.")) name.remove_prefix(2);
  if (name.starts_with('.')) name.remove_prefix(1);
  if (name.empty()) return false;
  return host == name || (host.size() > name.size() && host.ends_with(name) &&
                          host[host.size() - name.size() - 1] == '.');
}

}  // namespace

ProxySettings ProxySettings::fromEnvironment() {
  return ProxySettings{
      .httpProxy = environmentValue("HTTP_PROXY", "http_proxy"),
      .httpsProxy = environmentValue("HTTPS_PROXY", "https_proxy"),
      .noProxy = environmentValue("NO_PROXY", "no_proxy"),
  };
}

std::string ProxySettings::proxyFor(const Url& url) const {
  const std::string& proxy = url.scheme == "https" ? httpsProxy : httpProxy;
  if (proxy.empty() || isLoopbackHost(url.host)) return {};
  std::string_view port = url.port;
  if (port.empty()) port = url.scheme == "https" ? "443" : "80";
  return noProxyCovers(noProxy, url.host, port) ? std::string() : proxy;
}

std::string redactedProxy(std::string_view proxy) {
  // Without a scheme the transport takes the proxy as http; so is it read here,
  // or "user:pw@host" would parse as the scheme "user" and a path.
  const bool schemeLess = proxy.find("://") == std::string_view::npos;
  const std::string text = schemeLess ? "http://" + std::string(proxy) : std::string(proxy);
  const std::string shown = redactedText(text);
  return schemeLess ? shown.substr(std::string_view("http://").size()) : shown;
}

bool isLoopbackHost(std::string_view host) {
  const std::string name = normalHost(host);
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  auto ip = parseIpAddress(name);
  if (!ip) return false;
  if (ip->family == IpAddress::Family::v4) return ip->bytes[0] == 127;
  static constexpr std::array<unsigned char, 16> kLoopback6{0, 0, 0, 0, 0, 0, 0, 0,
                                                            0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr std::array<unsigned char, 12> kMapped4{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  const bool mapped = std::equal(kMapped4.begin(), kMapped4.end(), ip->bytes.begin());
  return ip->bytes == kLoopback6 || (mapped && ip->bytes[12] == 127);
}

bool noProxyCovers(std::string_view noProxy, std::string_view host, std::string_view port) {
  const std::string name = normalHost(host);
  const std::optional<IpAddress> hostIp = parseIpAddress(name);
  const std::optional<unsigned long> portValue = portNumber(port);
  while (!noProxy.empty()) {
    const std::size_t comma = noProxy.find(',');
    const std::string_view entry = trimBytes(noProxy.substr(0, comma), " \t");
    noProxy = comma == std::string_view::npos ? std::string_view() : noProxy.substr(comma + 1);
    if (entry == "*") return true;
    if (!entry.empty() && entryCovers(entry, name, hostIp, portValue)) return true;
  }
  return false;
}

}  // namespace talvoro
