// A libcurl share kept for a whole run, and single exchanges through it.
//
// Each exchange runs on an easy handle of its own, made for it and cleaned up
// after it, so nothing one exchange leaves in its handle (a failed lookup, a
// refused option, an error text) reaches the next. The share holds what
// should outlive an exchange: the connection cache, which keeps connections
// open and reuses them (at most 100 idle, each closed after 90 s idle), the
// DNS cache and the TLS sessions. An exchange is one GET and its response,
// redirects not followed. It sets what the program's requests need on top of
// libcurl's defaults: only the headers Host, User-Agent, Accept-Encoding:
// gzip, Authorization and Referer; bodies delivered as sent, content codings
// not decoded; no cookies; TLS verified against SSL_CERT_FILE / SSL_CERT_DIR
// or the system's roots (Schannel: SSL_CERT_FILE or the Windows certificate
// store; it takes no directory); HTTP/2 or HTTP/1.1 by ALPN; the proxy given,
// or none, its user information handed over apart (transport_proxy.h), so
// that no error text of libcurl's shows its password.
//
// Time: the exchange's own limit bounds it whole. Setting up a connection is
// bounded further: reaching the server (name lookup and TCP connect) by
// `ConnectLimits::connect`, the TLS handshake by `ConnectLimits::tlsHandshake`.
// libcurl's connect timeout covers both phases together and its connect timer
// is only set once TLS is done, so the phases are told apart in the progress
// callback: the connection counts as reached when libcurl reports a peer
// port, and as set up when the request is about to be sent. The exchange
// runs that callback at least twice a second while a connection stalls, so
// these two bounds fire up to half a second late.
//
// exchange() never throws. Bodies reach the sink as libcurl delivers them,
// without copies: at most CURL_MAX_WRITE_SIZE (16 KiB) per call, a limit built
// into libcurl; the large receive buffer still cuts the reads from the socket.
// The session is not thread-safe.
//
// Before a cleartext exchange, kept connections that hold bytes nobody asked
// for are shut down, and the exchange takes a fresh connection if one of them
// could have carried it (kept_connections.h); clean ones are reused as before.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "http/curl_error.h"
#include "http/http_client.h"

namespace talvoro {

// Trusted roots: OpenSSL's variables when set, the system's defaults otherwise.
struct TrustSettings {
  std::string caFile;  // SSL_CERT_FILE; empty: the default file
  std::string caDir;   // SSL_CERT_DIR; empty: the default directory
  static TrustSettings fromEnvironment();
};

struct BasicCredentials {
  std::string user;      // decoded
  std::string password;  // decoded
};

struct ExchangeRequest {
  std::string url;           // absolute http(s) URL as sent: no user info, no fragment
  std::string host;          // for messages
  std::string hostPort;      // for messages
  RequestSettings settings;  // the entry's: what the request carries besides its URL
  std::string referer;       // empty: no Referer header
  std::optional<BasicCredentials> credentials;
  std::string proxy;                      // empty: direct
  std::chrono::nanoseconds timeLimit{0};  // the whole exchange; must be positive
};

// The head of the response that ends an exchange (interim 1xx responses are
// skipped).
struct ResponseStart {
  long statusCode = 0;
  std::string statusText;                     // see status_text.h
  std::optional<std::string> location;        // the first Location header, blanks trimmed
  std::vector<std::string> contentEncodings;  // every Content-Encoding value, blanks trimmed
  // Content-Length of a body sent without a content coding or a transfer coding
  std::optional<std::uint64_t> bodyLength;
};

enum class BodyPolicy {
  deliver,  // hand every chunk to onBody
  drain,    // read and discard a small body so the connection can be reused
  drop,     // stop the exchange at once (the connection is closed if a body follows)
};

class ExchangeSink {
 public:
  virtual ~ExchangeSink() = default;
  virtual BodyPolicy onHead(const ResponseStart& head) = 0;
  // Returns false to stop the exchange.
  virtual bool onBody(std::span<const char> chunk) = 0;
  // The exchange goes on: called from libcurl's progress callback, often
  // while bytes flow and at least twice a second while none do.
  virtual void onTick() {}
};

// Why an exchange was stopped from this side, if it was.
enum class ExchangeStop {
  none,
  sink,          // onBody returned false
  discarded,     // a dropped body, or a drained one past its bound
  headerLimit,   // the response head, or head and trailers, exceeded kMaxResponseHeadBytes
  connectLimit,  // ConnectLimits::connect ran out
  tlsLimit,      // ConnectLimits::tlsHandshake ran out
};

struct ExchangeOutcome {
  ExchangeStop stop = ExchangeStop::none;
  // How the transport ended it (curl_error.h: exchangeFailed, timeLimitRanOut,
  // curlCause); filled when it failed, stops from this side included.
  CurlFailure failure;
};

// The response head, interim responses and the trailers after a chunked body
// included, is cut off past this size.
inline constexpr std::size_t kMaxResponseHeadBytes = 256 * 1024;
// A body drained for connection reuse is given up past this size.
inline constexpr std::size_t kMaxDrainBytes = 64 * 1024;

class CurlSession {
 public:
  explicit CurlSession(ConnectLimits limits = {});
  ~CurlSession();
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  // Used by every later exchange.
  void setTrust(TrustSettings trust);

  ExchangeOutcome exchange(const ExchangeRequest& request, ExchangeSink& sink);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  ConnectLimits limits_;
  TrustSettings trust_;
};

}  // namespace talvoro
