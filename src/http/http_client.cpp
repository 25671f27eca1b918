#include "http/http_client.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "http/curl_session.h"
#include "http/gzip_decoder.h"
#include "http/proxy_settings.h"

namespace talvoro {
namespace {

using Clock = std::chrono::steady_clock;

// One call sends at most this many requests, redirects included.
constexpr int kMaxRequests = 10;
// libcurl's timer may end an exchange up to a millisecond before the deadline
// it was given (it counts whole milliseconds, truncating a difference across
// a second): a time-out that close to the call's deadline is the deadline's.
constexpr std::chrono::milliseconds kTimerSlack{10};

bool isRedirectStatus(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

// Blanks, controls, non-ASCII bytes and the delimiters a request target may
// not hold are sent percent-encoded, so libcurl takes every URL the parser
// accepted and sends it unchanged otherwise.
std::string escapeForWire(std::string_view text) {
  static constexpr std::string_view kUnsafe = "\"<>\\^`{|}";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || kUnsafe.find(c) != std::string_view::npos) {
      out += fmt::format("%{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

// The limit in seconds, its fraction without trailing zeros: "30s", "1.5s".
std::string formatLimit(std::chrono::nanoseconds limit) {
  const std::int64_t nanos = std::max<std::int64_t>(limit.count(), 0);
  std::string text = fmt::format("{}.{:09}", nanos / 1'000'000'000, nanos % 1'000'000'000);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.ends_with('.')) text.pop_back();
  return text + "s";
}

Clock::time_point deadlineAfter(Clock::time_point start, std::chrono::nanoseconds limit) {
  const auto room = Clock::time_point::max() - start;
  return limit >= room ? Clock::time_point::max()
                       : start + std::chrono::duration_cast<Clock::duration>(limit);
}

std::unexpected<SendFailure> sendFailure(const Url& url, Error cause) {
  return std::unexpected(
      SendFailure{SendFailure::Stage::send,
                  Error::wrap(fmt::format("Get {}", quote(url.redacted())), std::move(cause))});
}

Status unsendable(const Url& url) {
  if (url.scheme != "http" && url.scheme != "https") {
    return Error(fmt::format("unsupported protocol scheme {}", quote(url.scheme)));
  }
  if (url.host.empty()) return Error("no Host in request URL");
  return std::nullopt;
}

// The Referer of a followed redirect: the previous URL without user
// information, or none when the redirect leaves https for http.
std::string refererFor(const Url& previous, const Url& next) {
  if (previous.scheme == "https" && next.scheme == "http") return {};
  return escapeForWire(previous.withoutUserInfo());
}

// Turns each response head into the next step of a call: follow a redirect,
// or end the call with this response and hand it to the caller's handler,
// decoding a gzip-coded body on the way. An empty Location is no Location.
class HopSink final : public ExchangeSink {
 public:
  HopSink(ResponseHandler& handler, const Url& current, bool lastRequest)
      : handler_(handler), current_(current), lastRequest_(lastRequest) {}

  BodyPolicy onHead(const ResponseStart& head) override {
    if (isRedirectStatus(head.statusCode) && head.location && !head.location->empty()) {
      Result<Url> target = parseUrl(*head.location);
      if (target) {
        redirect_ = resolveReference(current_, *target);
      } else {
        redirect_ = fail(Error::wrap("bad Location header", target.error()));
      }
      // Draining a small body keeps the connection for the next request.
      return redirect_->has_value() && !lastRequest_ ? BodyPolicy::drain : BodyPolicy::drop;
    }
    final_ = ResponseHead{head.statusCode, head.statusText, head.bodyLength};
    delivering_ = handler_.onResponse(*final_);
    if (delivering_ && isGzipCoded(head.contentEncodings)) gzip_.emplace();
    return delivering_ ? BodyPolicy::deliver : BodyPolicy::drop;
  }

  void onTick() override { handler_.onTick(); }

  bool onBody(std::span<const char> chunk) override {
    if (!gzip_) return deliver(chunk);
    gzip_->feed(chunk);
    for (;;) {
      Result<std::span<const char>> piece = gzip_->read();
      if (!piece) {
        decodeError_ = piece.error();
        return false;
      }
      if (piece->empty()) return true;
      if (!deliver(*piece)) return false;
    }
  }

  // Why the body could not be decoded, when that stopped the exchange.
  const Status& decodeError() const { return decodeError_; }
  // Once the body is complete: a gzip body must not stop inside a member.
  Status finishDecoding() const { return gzip_ ? gzip_->finish() : std::nullopt; }

  // Set when the head asked for another request.
  const std::optional<Result<Url>>& redirect() const { return redirect_; }
  // Set when this response ends the call.
  const std::optional<ResponseHead>& finalHead() const { return final_; }
  bool delivering() const { return delivering_; }
  Status takeConsumeError() { return std::move(consumeError_); }

 private:
  bool deliver(std::span<const char> chunk) {
    Status error = handler_.onBody(chunk);
    if (!error) return true;
    consumeError_ = std::move(error);
    return false;
  }

  ResponseHandler& handler_;
  const Url& current_;
  bool lastRequest_;
  std::optional<Result<Url>> redirect_;
  std::optional<ResponseHead> final_;
  bool delivering_ = false;
  Status consumeError_;
  std::optional<GzipDecoder> gzip_;  // present for a gzip-coded body
  Status decodeError_;
};

// Keeps the body of a 200 response in memory, refusing more than the limit's
// decoded bytes; any other status leaves the body unread.
class WholeBody final : public ResponseHandler {
 public:
  WholeBody(BodyLimit limit, const std::function<void()>& onTick)
      : limit_(limit), onTick_(onTick) {}

  bool onResponse(const ResponseHead& head) override { return head.statusCode == 200; }

  Status onBody(std::span<const char> chunk) override {
    if (chunk.size() > limit_.bytes - body_.size()) {
      return Error(fmt::format("{} exceeds {} bytes", limit_.name, limit_.bytes));
    }
    body_.append(chunk.data(), chunk.size());
    return std::nullopt;
  }

  void onTick() override {
    if (onTick_) onTick_();
  }

  std::string take() { return std::move(body_); }

 private:
  BodyLimit limit_;
  const std::function<void()>& onTick_;
  std::string body_;
};

}  // namespace

struct HttpClient::State {
  std::chrono::nanoseconds timeout;
  ConnectLimits limits;
  CurlSession session;
  std::optional<ProxySettings> proxies;  // read at the first request

  State(std::chrono::nanoseconds timeout, ConnectLimits limits)
      : timeout(std::max(timeout, std::chrono::nanoseconds(0))), limits(limits), session(limits) {}

  void readEnvironmentOnce() {
    if (proxies) return;
    proxies = ProxySettings::fromEnvironment();
    session.setTrust(TrustSettings::fromEnvironment());
  }

  Error awaitingHeaders() const {
    return Error(
        fmt::format("time limit of {} exceeded while awaiting headers", formatLimit(timeout)));
  }

  ExchangeRequest requestFor(const Url& url, const RequestSettings& settings, std::string referer,
                             Clock::duration remaining) const {
    ExchangeRequest request{
        .url = url.scheme + "://" + url.hostPort() + escapeForWire(url.requestTarget()),
        .host = url.host,
        .hostPort = url.hostPort(),
        .settings = settings,
        .referer = std::move(referer),
        .credentials = std::nullopt,
        .proxy = proxies->proxyFor(url),
        .timeLimit = remaining,
    };
    if (url.user) {
      request.credentials =
          BasicCredentials{percentDecode(*url.user), percentDecode(url.password.value_or(""))};
    }
    return request;
  }

  // The cause of an exchange that ended before its final head.
  Error sendCause(const ExchangeOutcome& outcome, const ExchangeRequest& request,
                  Clock::time_point deadline) const {
    switch (outcome.stop) {
      case ExchangeStop::headerLimit:
        return Error(fmt::format("response head exceeds {} bytes", kMaxResponseHeadBytes));
      case ExchangeStop::connectLimit:
        return Error(fmt::format("connection to {} not established within {}",
                                 request.proxy.empty() ? request.hostPort : outcome.failure.proxy,
                                 formatLimit(limits.connect)));
      case ExchangeStop::tlsLimit:
        return Error(
            fmt::format("TLS handshake timed out after {}", formatLimit(limits.tlsHandshake)));
      default:
        break;
    }
    if (timeLimitRanOut(outcome.failure) && Clock::now() + kTimerSlack >= deadline) {
      return awaitingHeaders();
    }
    return curlCause(outcome.failure);
  }

  // The call's result once the final head came: that head, or why its body
  // could not be read, decoded or consumed.
  std::expected<ResponseHead, SendFailure> finalResponse(HopSink& sink,
                                                         const ExchangeOutcome& outcome) const {
    if (!sink.delivering()) return *sink.finalHead();  // closed unread: its end does not matter
    if (outcome.stop == ExchangeStop::sink) {
      if (const Status& undecodable = sink.decodeError()) {
        return std::unexpected(SendFailure{SendFailure::Stage::readBody, *undecodable});
      }
      return std::unexpected(SendFailure{SendFailure::Stage::consume, *sink.takeConsumeError()});
    }
    if (exchangeFailed(outcome.failure)) {
      return std::unexpected(SendFailure{SendFailure::Stage::readBody, readCause(outcome)});
    }
    if (Status undecodable = sink.finishDecoding()) {
      return std::unexpected(SendFailure{SendFailure::Stage::readBody, std::move(*undecodable)});
    }
    return *sink.finalHead();
  }

  Error readCause(const ExchangeOutcome& outcome) const {
    if (outcome.stop == ExchangeStop::headerLimit) {
      return Error(
          fmt::format("response head and trailers exceed {} bytes", kMaxResponseHeadBytes));
    }
    if (timeLimitRanOut(outcome.failure)) {
      return Error(
          fmt::format("time limit of {} exceeded while reading body", formatLimit(timeout)));
    }
    return curlCause(outcome.failure);
  }
};

HttpClient::HttpClient(std::chrono::nanoseconds timeout) : HttpClient(timeout, ConnectLimits{}) {}

HttpClient::HttpClient(std::chrono::nanoseconds timeout, ConnectLimits limits)
    : state_(std::make_unique<State>(timeout, limits)) {}

HttpClient::~HttpClient() = default;

std::expected<ResponseHead, SendFailure> HttpClient::get(const Url& url,
                                                         const RequestSettings& settings,
                                                         ResponseHandler& handler) {
  const Clock::time_point deadline = deadlineAfter(Clock::now(), state_->timeout);
  if (hasControlCharacter(settings.userAgent)) {
    return sendFailure(url, Error("user agent contains a control character"));
  }
  state_->readEnvironmentOnce();

  Url current = url;
  std::string referer;  // empty on the first request
  for (int request = 1;; ++request) {
    if (Status refused = unsendable(current)) return sendFailure(current, std::move(*refused));
    const Clock::duration remaining = deadline - Clock::now();
    if (remaining <= Clock::duration::zero()) {
      return sendFailure(current, state_->awaitingHeaders());
    }

    HopSink sink(handler, current, request == kMaxRequests);
    const ExchangeRequest exchange = state_->requestFor(current, settings, referer, remaining);
    const ExchangeOutcome outcome = state_->session.exchange(exchange, sink);

    // A redirect's drained body is of no interest: whatever happened after
    // its head, the call goes on (or fails on the next request's time).
    if (const auto& next = sink.redirect()) {
      if (!next->has_value()) return sendFailure(current, next->error());
      if (request == kMaxRequests) {
        return sendFailure(**next, Error(fmt::format("stopped after {} redirects", kMaxRequests)));
      }
      referer = refererFor(current, **next);
      current = **next;
      continue;
    }
    if (!sink.finalHead()) {
      return sendFailure(current, state_->sendCause(outcome, exchange, deadline));
    }
    return state_->finalResponse(sink, outcome);
  }
}

Result<std::string> HttpClient::getSmall(const Url& url, const RequestSettings& settings,
                                         BodyLimit limit, const std::function<void()>& onTick) {
  WholeBody body(limit, onTick);
  auto head = get(url, settings, body);
  if (!head) {
    // Send errors carry their own `Get "URL": ` form; the rest failed the body.
    if (head.error().stage == SendFailure::Stage::send) return fail(std::move(head.error().error));
    return fail(Error::wrap("read response body", std::move(head.error().error)));
  }
  if (head->statusCode != 200) {
    return fail(Error(fmt::format("unexpected status {}", head->statusText)));
  }
  return body.take();
}

}  // namespace talvoro
