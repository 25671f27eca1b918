#include "sync/checksum.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "base/url.h"
#include "sync/runner.h"

namespace talvoro {
namespace {

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

Result<std::string> parseChecksum(const DigestKind& kind, std::string_view data) {
  const std::string_view trimmed = trimSpace(data);
  if (trimmed.empty()) return fail(Error("checksum file is empty"));
  if (trimmed.size() != kind.hexDigits ||
      !std::all_of(trimmed.begin(), trimmed.end(), isHexDigit)) {
    return fail(Error(fmt::format("invalid {} value {}", kind.name, quote(trimmed))));
  }
  return toLowerAscii(trimmed);
}

Result<std::string> Runner::fetchExpectedHash(const EntryRequest& checksum) const {
  Result<Url> url = parseUrl(checksum.url);
  if (!url) return fail(Error::wrap("fetch checksum", Error::wrap("build request", url.error())));
  Result<std::string> body =
      client->getSmall(*url, checksum.settings, {kMaxChecksumBody, "checksum body"},
                       [this] { progress->transferTick(); });
  if (!body) return fail(Error::wrap("fetch checksum", body.error()));
  return parseChecksum(checksum.digest, *body);
}

}  // namespace talvoro
