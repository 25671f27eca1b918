#include "http/transport_proxy.h"

#include "base/text.h"
#include "base/url.h"
#include "http/proxy_settings.h"

namespace talvoro {
namespace {

constexpr std::string_view kDefaultScheme = "http://";

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

bool hasHttpsScheme(std::string_view url) {
  constexpr std::string_view kHttps = "https:";
  return url.size() >= kHttps.size() && equalsIgnoreCaseAscii(url.substr(0, kHttps.size()), kHttps);
}

TransportProxy transportProxy(std::string_view proxy) {
  TransportProxy out;
  out.address = proxy;
  out.shown = redactedProxy(proxy);
  out.tls = hasHttpsScheme(proxy);
  const bool schemeLess = proxy.find("://") == std::string_view::npos;
  const std::string text =
      schemeLess ? std::string(kDefaultScheme) + std::string(proxy) : std::string(proxy);
  Result<Url> url = parseUrl(text);
  if (!url) {
    out.secret = std::string(hiddenPart(text));
    return out;
  }
  if (!url->user) return out;
  out.address = url->withoutUserInfo();
  out.userInfo = *url->user + ":" + url->password.value_or("");
  return out;
}

std::string maskedText(std::string_view text, const TransportProxy& proxy) {
  std::string masked(text);
  if (proxy.address != proxy.shown) replaceAll(masked, proxy.address, proxy.shown);
  if (!proxy.secret.empty() && masked.find(proxy.secret) != std::string::npos) return {};
  return masked;
}

}  // namespace talvoro
