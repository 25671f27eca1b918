// The run's one HTTP client, on libcurl.
//
// One GET per call, following the request conventions every request of the
// program shares: what the call's RequestSettings carry (the User-Agent),
// Accept-Encoding gzip and a body whose
// only content coding is gzip decoded (any other coding, or a list of them,
// is passed on as sent), Basic authentication from the URL's user
// information, redirects (301, 302, 303, 307, 308 with a non-empty Location)
// followed by the client itself up to 10 requests per call with a Referer
// (the previous URL without user information and fragment), proxies from the
// environment, TLS always verified, connections kept and reused, no cookies,
// and one time limit over the whole call from the first connect to the end of
// the body.
//
// Send errors read `Get "URL": cause`, the URL of the request that failed
// quoted with its password as "***". Before any traffic a call refuses a
// User-Agent holding a control character other than tab, a scheme other than
// http or https, and a URL without a host ("no Host in request URL"). The time
// limit running out before the final response's head reads `time limit of 30s
// exceeded while awaiting headers`; while the body is read it fails the read
// with `time limit of 30s exceeded while reading body`.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/url.h"

namespace talvoro {

// What a request carries besides its URL: the settings of the entry it is
// made for, built once per entry and sent with each of its requests, every
// redirect included. A new setting of an entry's requests is a field here,
// with a default ({}) so that the values built without it stay as they are,
// filled where the entry's value is built (sync/sync_file.cpp) and sent by
// the session (curl_session.cpp); nothing in between names it.
struct RequestSettings {
  std::string userAgent{};  // sent as it is; empty: no User-Agent header
};

// A body kept whole in memory by getSmall().
struct BodyLimit {
  std::size_t bytes;      // the most decoded bytes taken
  std::string_view name;  // what the body is, for the message: "checksum body"
};

struct ResponseHead {
  long statusCode = 0;
  // "404 Not Found": the code and the reason phrase as sent over HTTP/1.x, or
  // the code and the standard phrase over HTTP/2.
  std::string statusText;
  // The body's length when the server announced it for a body sent without
  // a content coding or a transfer coding (whose framing overrides any
  // Content-Length): what onBody will receive in all, if the body is whole.
  std::optional<std::uint64_t> bodyLength;
};

// Receives the response that ends a call (never a followed redirect).
class ResponseHandler {
 public:
  virtual ~ResponseHandler() = default;
  // Called once with the final response's head. Return true to receive its
  // body through onBody, false to close it unread.
  virtual bool onResponse(const ResponseHead& head) = 0;
  // Called with each decoded chunk of the body, in order. Returning an error
  // stops the transfer; the call then fails with Stage::consume.
  virtual Status onBody(std::span<const char> chunk) = 0;
  // The call goes on, in any of its requests and phases: called often while
  // bytes flow and at least about once a second while none do.
  virtual void onTick() {}
};

struct SendFailure {
  enum class Stage {
    send,      // no response: `Get "URL": cause`, URL quoted with its password as ***
    readBody,  // the body could not be read to its end (time limit, broken, bad gzip)
    consume,   // onBody returned an error; it is returned unchanged
  };
  Stage stage;
  Error error;
};

// Bounds on setting up one connection, inside the whole-call limit.
struct ConnectLimits {
  std::chrono::milliseconds connect{30'000};       // name lookup and TCP connect
  std::chrono::milliseconds tlsHandshake{10'000};  // from TCP connected to TLS done
};

class HttpClient {
 public:
  // `timeout` is the whole-call limit; it must be positive.
  explicit HttpClient(std::chrono::nanoseconds timeout);
  // The same with other connection set-up bounds than the standard 30 s and
  // 10 s (tests use short ones).
  HttpClient(std::chrono::nanoseconds timeout, ConnectLimits limits);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends one GET of `url` (redirects followed). On success the body has been
  // delivered to `handler` if it asked for it, and the final head is returned.
  std::expected<ResponseHead, SendFailure> get(const Url& url, const RequestSettings& settings,
                                               ResponseHandler& handler);

  // One GET of a small resource, as get() sends it, its whole decoded body
  // returned. `onTick` is told the call goes on (as ResponseHandler::onTick).
  // Errors: the send error unchanged (`Get "URL": cause`); "unexpected status
  // %s" for a final status other than 200, whose body is left unread; "read
  // response body: %w" when the body could not be read to its end, a body
  // over the limit as "NAME exceeds BYTES bytes" inside it.
  Result<std::string> getSmall(const Url& url, const RequestSettings& settings, BodyLimit limit,
                               const std::function<void()>& onTick);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace talvoro
