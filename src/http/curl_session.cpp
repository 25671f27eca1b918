#include "http/curl_session.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "http/kept_connections.h"
#include "http/response_head_reader.h"
#include "http/status_text.h"
#include "http/tls_verify.h"
#include "http/transport_proxy.h"
#include "os/environment.h"

namespace talvoro {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMaxConnects = 100;
constexpr long kMaxIdleSeconds = 90;
// The longest wait for the sockets before the handle runs again, and with it
// the progress callback: the sink hears from a stalled exchange at least
// twice a second (curl_easy_perform waits up to a second).
constexpr int kLongestPollMillis = 500;
// How far libcurl's own connect timeout stays behind ConnectLimits.
constexpr std::chrono::seconds kConnectBackstopSlack{3};
// Large socket reads; the write callback still gets at most 16 KiB at a time.
constexpr long kBufferSize = 512 * 1024;
// libcurl takes limits as long milliseconds; a century (or the largest long)
// is far beyond any run and keeps its clock arithmetic clear of overflow.
constexpr std::int64_t kMaxCurlMillis =
    std::min<std::int64_t>(100LL * 365 * 24 * 3600 * 1000, std::numeric_limits<long>::max());

CURLcode globalInit() {
  // Once per process; the function-local static makes the first call thread-safe.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

// Rounded up, so libcurl never gives up before the caller's deadline.
long curlMillis(std::chrono::nanoseconds duration) {
  const std::int64_t millis = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
  return static_cast<long>(std::clamp<std::int64_t>(millis, 1, kMaxCurlMillis));
}

// The state of one exchange, shared with libcurl's callbacks.
struct Transfer {
  Transfer(CURL* curl, ExchangeSink& sink, ConnectLimits limits, bool tls)
      : curl(curl), sink(sink), limits(limits), tls(tls), start(Clock::now()) {}

  CURL* curl;
  ExchangeSink& sink;
  ConnectLimits limits;
  bool tls;
  Clock::time_point start;

  std::optional<Clock::time_point> reachedAt;  // when a peer port was first seen
  bool setUp = false;                          // connection ready, request going out

  ResponseHeadReader head;
  std::size_t headBytes = 0;

  bool headSeen = false;
  BodyPolicy policy = BodyPolicy::drop;
  std::size_t drained = 0;
  ExchangeStop stop = ExchangeStop::none;

  // False stops the exchange.
  bool endOfHead() {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return true;  // interim: the final head follows
    headSeen = true;
    const auto& [statusLine, location, contentEncodings, contentLength, transferCoded] =
        head.fields();
    // A transfer coding frames the body whatever Content-Length says (HTTP/1.1
    // reads such a body by its coding and ignores the length, as libcurl does).
    const bool lengthFrames = contentLength.has_value() && !transferCoded;
    const long long announced = lengthFrames ? *contentLength : -1;
    std::optional<std::uint64_t> bodyLength;
    if (lengthFrames && contentEncodings.empty()) {
      bodyLength = static_cast<std::uint64_t>(announced);
    }
    policy = sink.onHead(
        {code, statusTextFromLine(statusLine, code), location, contentEncodings, bodyLength});
    const bool bodyless = code == 204 || code == 304 || (lengthFrames && announced == 0);
    const bool tooLargeToDrain = lengthFrames && announced > static_cast<long long>(kMaxDrainBytes);
    if ((policy == BodyPolicy::drop && !bodyless) ||
        (policy == BodyPolicy::drain && tooLargeToDrain)) {
      stop = ExchangeStop::discarded;
      return false;
    }
    return true;
  }
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  // Trailers after the body count as well: libcurl keeps every header line
  // it passes on, so a trailer section without end would fill memory.
  t.headBytes += length;
  if (t.headBytes > kMaxResponseHeadBytes) {
    t.stop = ExchangeStop::headerLimit;
    return CURL_WRITEFUNC_ERROR;
  }
  if (t.headSeen) return length;  // a trailer, otherwise of no interest
  if (t.head.take(std::string_view(data, length)) == HeadLine::end && !t.endOfHead()) {
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  switch (t.policy) {
    case BodyPolicy::deliver:
      if (t.sink.onBody(std::span<const char>(data, length))) return length;
      t.stop = ExchangeStop::sink;
      return CURL_WRITEFUNC_ERROR;
    case BodyPolicy::drain:
      t.drained += length;
      if (t.drained <= kMaxDrainBytes) return length;
      break;
    case BodyPolicy::drop:
      break;
  }
  t.stop = ExchangeStop::discarded;
  return CURL_WRITEFUNC_ERROR;
}

// Tells the sink the exchange goes on, and enforces ConnectLimits; see the
// header for why that is done here.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  t.sink.onTick();
  if (t.setUp) return 0;
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(t.curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  if (pretransfer > 0 || t.headBytes > 0) {
    t.setUp = true;
    return 0;
  }
  const Clock::time_point now = Clock::now();
  if (!t.reachedAt) {
    long port = 0;
    curl_easy_getinfo(t.curl, CURLINFO_PRIMARY_PORT, &port);
    if (port != 0) {
      t.reachedAt = now;
    } else if (now - t.start > t.limits.connect) {
      t.stop = ExchangeStop::connectLimit;
      return 1;
    }
  }
  if (t.reachedAt && t.tls && now - *t.reachedAt > t.limits.tlsHandshake) {
    t.stop = ExchangeStop::tlsLimit;
    return 1;
  }
  return 0;
}

// libcurl closes every socket of a connection here: the session forgets it first.
int onCloseSocket(void* kept, curl_socket_t socket) {
  return static_cast<KeptConnections*>(kept)->close(socket);
}

bool speaksHttp1(CURL* curl) {
  long version = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
  return version == CURL_HTTP_VERSION_1_0 || version == CURL_HTTP_VERSION_1_1;
}

// Sets options, remembering the first one libcurl refused.
class Options {
 public:
  explicit Options(CURL* curl) : curl_(curl) {}
  template <typename T>
  void set(CURLoption option, T value) {
    const CURLcode code = curl_easy_setopt(curl_, option, value);
    if (code != CURLE_OK && failed_ == CURLE_OK) {
      failed_ = code;
      failedOption_ = option;
    }
  }
  CURLcode failed() const { return failed_; }
  int failedOption() const { return static_cast<int>(failedOption_); }

 private:
  CURL* curl_;
  CURLcode failed_ = CURLE_OK;
  CURLoption failedOption_{};
};

// What every request of the program sends and refuses: the URL and its
// headers, credentials, the proxy, and no signals.
void setRequestOptions(Options& options, const ExchangeRequest& request,
                       const TransportProxy& proxy, CURLSH* share, curl_slist* headers) {
  options.set(CURLOPT_SHARE, share);
  options.set(CURLOPT_URL, request.url.c_str());
  options.set(CURLOPT_PROTOCOLS_STR, "http,https");
  options.set(CURLOPT_FOLLOWLOCATION, 0L);
  options.set(CURLOPT_PATH_AS_IS, 1L);
  options.set(CURLOPT_HTTPHEADER, headers);
  options.set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  const RequestSettings& settings = request.settings;
  if (!settings.userAgent.empty()) options.set(CURLOPT_USERAGENT, settings.userAgent.c_str());
  if (!request.referer.empty()) options.set(CURLOPT_REFERER, request.referer.c_str());
  if (request.credentials) {
    options.set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    options.set(CURLOPT_USERNAME, request.credentials->user.c_str());
    options.set(CURLOPT_PASSWORD, request.credentials->password.c_str());
  }
  // Always set, so libcurl never consults the environment itself.
  options.set(CURLOPT_PROXY, proxy.address.c_str());
  if (proxy.userInfo) options.set(CURLOPT_PROXYUSERPWD, proxy.userInfo->c_str());
  options.set(CURLOPT_NOPROXY, "");
  options.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // The process ignores SIGPIPE for good, so libcurl need not set and restore
  // it around every call; its resolver runs in a thread, not under alarm().
  options.set(CURLOPT_NOSIGNAL, 1L);
}

// TLS verified, to the server and to an https proxy, against the roots given.
void setTrustOptions(Options& options, const TrustSettings& trust) {
  options.set(CURLOPT_SSL_VERIFYPEER, 1L);
  options.set(CURLOPT_SSL_VERIFYHOST, 2L);
  options.set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  options.set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  if (!trust.caFile.empty()) {
    options.set(CURLOPT_CAINFO, trust.caFile.c_str());
    options.set(CURLOPT_PROXY_CAINFO, trust.caFile.c_str());
  }
  if (!trust.caDir.empty() && backendTakesCaDirectory()) {
    options.set(CURLOPT_CAPATH, trust.caDir.c_str());
    options.set(CURLOPT_PROXY_CAPATH, trust.caDir.c_str());
  }
  options.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
}

// The connection cache, the buffer, the time limits, and the callbacks that
// report to `transfer`.
void setTransferOptions(Options& options, const ExchangeRequest& request, ConnectLimits limits,
                        Transfer& transfer, char* errorBuffer) {
  options.set(CURLOPT_MAXCONNECTS, kMaxConnects);
  options.set(CURLOPT_MAXAGE_CONN, kMaxIdleSeconds);
  options.set(CURLOPT_BUFFERSIZE, kBufferSize);

  options.set(CURLOPT_TIMEOUT_MS, curlMillis(request.timeLimit));
  // A backstop only: the progress callback enforces each phase's own bound.
  // It may see a bound run out up to half a second late, later still on a
  // loaded machine, so the backstop stays well behind them both.
  options.set(CURLOPT_CONNECTTIMEOUT_MS,
              curlMillis(limits.connect + limits.tlsHandshake + kConnectBackstopSlack));
  options.set(CURLOPT_NOPROGRESS, 0L);
  options.set(CURLOPT_XFERINFOFUNCTION, &onProgress);
  options.set(CURLOPT_XFERINFODATA, &transfer);
  options.set(CURLOPT_HEADERFUNCTION, &onHeader);
  options.set(CURLOPT_HEADERDATA, &transfer);
  options.set(CURLOPT_WRITEFUNCTION, &onBody);
  options.set(CURLOPT_WRITEDATA, &transfer);
  options.set(CURLOPT_ERRORBUFFER, errorBuffer);
}

// An exchange that could not start: no handle, or an option refused.
void failBeforeTransfer(ExchangeOutcome& outcome, CURLcode code, std::string detail) {
  outcome.failure.stage = CurlFailure::Stage::setup;
  outcome.failure.code = code;
  outcome.failure.detail = std::move(detail);
}

// What a failed transfer leaves in its handle for curlCause to word, the
// proxy's password masked in libcurl's text.
void recordFailure(CurlFailure& failure, CURL* curl, CURLcode code, const char* errorBuffer,
                   const TransportProxy& proxy) {
  failure.code = code;
  failure.detail = maskedText(trimBytes(errorBuffer, " \t\r\n"), proxy);
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &failure.osErrno);
  curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &failure.tlsVerifyResult);
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &failure.proxyConnectCode);
}

}  // namespace

TrustSettings TrustSettings::fromEnvironment() {
  return TrustSettings{environmentVariable("SSL_CERT_FILE").value_or(""),
                       environmentVariable("SSL_CERT_DIR").value_or("")};
}

// Runs one easy handle to its end in `multi`, as curl_easy_perform does in a
// multi handle of its own. Kept for the run, the multi handle spares every
// exchange the set-up of one (a socket pair for its wake-ups among it).
// `keptSocket` is the socket of the connection the exchange leaves open,
// CURL_SOCKET_BAD when it leaves none.
CURLcode performIn(CURLM* multi, CURL* easy, curl_socket_t& keptSocket) {
  keptSocket = CURL_SOCKET_BAD;
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  for (bool done = false; !done;) {
    int running = 0;
    CURLMcode code = curl_multi_perform(multi, &running);
    if (code == CURLM_OK && running > 0) {
      code = curl_multi_poll(multi, nullptr, 0, kLongestPollMillis, nullptr);
    }
    if (code != CURLM_OK) {  // as curl_easy_perform words a failing multi handle
      result = code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        result = message->data.result;
        done = true;
      }
    }
  }
  // Asked before the handle leaves the multi: only then does libcurl look
  // for the connection.
  if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &keptSocket) != CURLE_OK) {
    keptSocket = CURL_SOCKET_BAD;
  }
  (void)curl_multi_remove_handle(multi, easy);
  return result;
}

// What outlives one exchange: the share holding the connection cache, the DNS
// cache and the TLS sessions, the multi handle that runs each exchange, the
// header list every request sends, and the kept cleartext connections'
// sockets, which libcurl's close callback reaches until the share is gone.
struct CurlSession::Handle {
  KeptConnections kept;
  CURLSH* share = nullptr;
  CURLM* multi = nullptr;
  // Empty values remove the headers libcurl would add on its own; gzip is
  // asked for here and decoded by the client, not by libcurl.
  curl_slist* headers = nullptr;

  Handle() {
    if (globalInit() != CURLE_OK) return;
    for (const char* header : {"Accept:", "Proxy-Connection:", "Accept-Encoding: gzip"}) {
      curl_slist* extended = curl_slist_append(headers, header);
      if (extended == nullptr) return;
      headers = extended;
    }
    share = curl_share_init();
    if (share == nullptr) return;
    for (curl_lock_data data :
         {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
      if (curl_share_setopt(share, CURLSHOPT_SHARE, data) != CURLSHE_OK) {
        curl_share_cleanup(share);
        share = nullptr;
        return;
      }
    }
    multi = curl_multi_init();
    // The cache of kept connections is the share's; its size is the multi's.
    if (multi != nullptr &&
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kMaxConnects) != CURLM_OK) {
      curl_multi_cleanup(multi);
      multi = nullptr;
    }
  }
  ~Handle() {
    // Every easy handle is gone by now; the share closes the cached connections.
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (share != nullptr) curl_share_cleanup(share);
    curl_slist_free_all(headers);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

CurlSession::CurlSession(ConnectLimits limits)
    : handle_(std::make_unique<Handle>()), limits_(limits) {}

CurlSession::~CurlSession() = default;

void CurlSession::setTrust(TrustSettings trust) { trust_ = std::move(trust); }

ExchangeOutcome CurlSession::exchange(const ExchangeRequest& request, ExchangeSink& sink) {
  ExchangeOutcome outcome;
  outcome.failure.host = request.host;
  outcome.failure.hostPort = request.hostPort;
  const TransportProxy proxy = transportProxy(request.proxy);
  outcome.failure.proxy = proxy.shown;
  // A fresh easy handle per exchange: whatever a failed exchange leaves in
  // its handle (a failed lookup leaves its receive buffer, which makes libcurl
  // refuse CURLOPT_BUFFERSIZE on a reused handle) dies with it, while the
  // share keeps the connections, the DNS cache and the TLS sessions.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(
      handle_->share != nullptr && handle_->multi != nullptr && handle_->headers != nullptr
          ? curl_easy_init()
          : nullptr,
      &curl_easy_cleanup);
  CURL* curl = easy.get();
  if (curl == nullptr) {
    failBeforeTransfer(outcome, CURLE_FAILED_INIT, "libcurl could not be initialised");
    return outcome;
  }
  char errorBuffer[CURL_ERROR_SIZE] = {};

  const bool tls = hasHttpsScheme(request.url) || proxy.tls;
  Transfer transfer(curl, sink, limits_, tls);
  // Exchanges that may share a cleartext connection: the same proxy (or
  // none) to the same host. TLS connections are not watched.
  std::optional<std::string> reuseKey;
  if (!tls) reuseKey = proxy.address + " " + toLowerAscii(request.hostPort);

  Options options(curl);
  setRequestOptions(options, request, proxy, handle_->share, handle_->headers);
  setTrustOptions(options, trust_);
  setTransferOptions(options, request, limits_, transfer, errorBuffer);
  options.set(CURLOPT_CLOSESOCKETFUNCTION, &onCloseSocket);
  options.set(CURLOPT_CLOSESOCKETDATA, &handle_->kept);
  // Stray bytes on a kept connection would be read as this response's start.
  if (reuseKey && handle_->kept.screen(*reuseKey)) options.set(CURLOPT_FRESH_CONNECT, 1L);
  if (options.failed() != CURLE_OK) {
    failBeforeTransfer(outcome, options.failed(),
                       fmt::format("libcurl refused option {}", options.failedOption()));
    return outcome;
  }

  curl_socket_t keptSocket = CURL_SOCKET_BAD;
  const CURLcode code = performIn(handle_->multi, curl, keptSocket);
  if (reuseKey && keptSocket != CURL_SOCKET_BAD && speaksHttp1(curl)) {
    handle_->kept.kept(keptSocket, *reuseKey);
  }
  outcome.failure.stage = transfer.headSeen ? CurlFailure::Stage::body : CurlFailure::Stage::head;
  outcome.stop = transfer.stop;
  if (code != CURLE_OK) recordFailure(outcome.failure, curl, code, errorBuffer, proxy);
  return outcome;
}

}  // namespace talvoro
