#include "http/curl_error.h"

#include <fmt/format.h>

#include "base/text.h"
#include "http/connect_reason.h"
#include "http/tls_verify.h"

namespace talvoro {
namespace {

// "phrase" or "phrase (libcurl's detail)".
Error withDetail(std::string_view phrase, const CurlFailure& failure) {
  if (failure.detail.empty()) return Error(std::string(phrase));
  return Error(fmt::format("{} ({})", phrase, failure.detail));
}

}  // namespace

bool exchangeFailed(const CurlFailure& failure) { return failure.code != CURLE_OK; }

bool timeLimitRanOut(const CurlFailure& failure) {
  return failure.code == CURLE_OPERATION_TIMEDOUT && failure.stage != CurlFailure::Stage::setup;
}

Error curlCause(const CurlFailure& failure) {
  // libcurl reports a header line over its own 100 KiB limit as out of memory.
  if (failure.code == CURLE_OUT_OF_MEMORY && failure.stage == CurlFailure::Stage::head) {
    return Error("response header line too long or out of memory");
  }
  // libcurl reports a refused tunnel under several codes; the proxy's answer tells.
  if (failure.proxyConnectCode != 0 && failure.proxyConnectCode / 100 != 2) {
    return Error(fmt::format("proxy {} refused the tunnel to {}: status {}", failure.proxy,
                             failure.hostPort, failure.proxyConnectCode));
  }
  switch (failure.code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return Error(fmt::format("lookup {}: no such host", failure.hostPort));
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Error(fmt::format("lookup of proxy {}: no such host", failure.proxy));
    case CURLE_COULDNT_CONNECT:
      if (!failure.proxy.empty()) {
        return Error(fmt::format("connect to proxy {}: {}", failure.proxy,
                                 connectReason(failure.osErrno, failure.detail)));
      }
      return Error(fmt::format("connect to {}: {}", failure.hostPort,
                               connectReason(failure.osErrno, failure.detail)));
    case CURLE_PEER_FAILED_VERIFICATION:
      return certificateCause(failure);
    case CURLE_SSL_CONNECT_ERROR:
      return withDetail("TLS handshake failed", failure);
    case CURLE_SSL_CACERT_BADFILE:
      return withDetail("cannot load the trusted certificates", failure);
    case CURLE_SEND_ERROR:
      return withDetail("sending failed", failure);
    case CURLE_RECV_ERROR:
      return withDetail("receiving failed", failure);
    case CURLE_GOT_NOTHING:
      return Error("server closed the connection without sending a response");
    case CURLE_PARTIAL_FILE:
      return withDetail("connection closed before the end of the body", failure);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return withDetail("malformed HTTP response", failure);
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return withDetail("HTTP/2 error", failure);
    case CURLE_URL_MALFORMAT:
      return withDetail("URL not accepted by the transport", failure);
    case CURLE_OPERATION_TIMEDOUT:
      return withDetail("timed out", failure);
    case CURLE_OUT_OF_MEMORY:
      return Error("out of memory");
    default:
      return withDetail(lowerFirstAscii(curl_easy_strerror(failure.code)), failure);
  }
}

}  // namespace talvoro
