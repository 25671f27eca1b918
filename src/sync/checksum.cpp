#include "sync/checksum.h"

#include <algorithm>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "base/url.h"
#include "sync/runner.h"

namespace talvoro {
namespace {

// Keeps the body of a 200 response in memory, refusing more than
// kMaxChecksumBody decoded bytes; any other status leaves the body unread.
// The transfer's ticks go on to the run's progress.
class BodyCollector final : public ResponseHandler {
 public:
  explicit BodyCollector(Progress& progress) : progress_(progress) {}

  bool onResponse(const ResponseHead& head) override { return head.statusCode == 200; }

  Status onBody(std::span<const char> chunk) override {
    if (chunk.size() > kMaxChecksumBody - body_.size()) {
      return Error(fmt::format("checksum body exceeds {} bytes", kMaxChecksumBody));
    }
    body_.append(chunk.data(), chunk.size());
    return std::nullopt;
  }

  void onTick() override { progress_.transferTick(); }

  std::string take() { return std::move(body_); }

 private:
  Progress& progress_;
  std::string body_;
};

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

Result<std::string> parseChecksum(std::string_view data) {
  const std::string_view trimmed = trimSpace(data);
  if (trimmed.empty()) return fail(Error("checksum file is empty"));
  if (trimmed.size() != 64 || !std::all_of(trimmed.begin(), trimmed.end(), isHexDigit)) {
    return fail(Error(fmt::format("invalid sha256 value {}", quote(trimmed))));
  }
  return toLowerAscii(trimmed);
}

Result<std::string> Runner::get(std::string_view rawURL, std::string_view userAgent) const {
  Result<Url> url = parseUrl(rawURL);
  if (!url) return fail(Error::wrap("build request", url.error()));

  BodyCollector collector(*progress);
  auto head = client->get(*url, userAgent, collector);
  if (!head) {
    // Send errors carry their own `Get "URL": ` form; the rest failed the body.
    if (head.error().stage == SendFailure::Stage::send) return fail(std::move(head.error().error));
    return fail(Error::wrap("read response body", std::move(head.error().error)));
  }
  if (head->statusCode != 200) {
    return fail(Error(fmt::format("unexpected status {}", head->statusText)));
  }
  return collector.take();
}

Result<std::string> Runner::fetchExpectedHash(std::string_view checksumURL,
                                              std::string_view userAgent) const {
  Result<std::string> body = get(checksumURL, userAgent);
  if (!body) return fail(Error::wrap("fetch checksum", body.error()));
  return parseChecksum(*body);
}

}  // namespace talvoro
