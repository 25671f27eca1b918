// Causes worded by this program for libcurl's failures: libcurl's result
// codes are read here and nowhere else.
//
// curlCause turns a failed exchange into the cause that follows
// `Get "URL": ` (or a body-read failure): connection refused, a name that
// does not resolve, a certificate that is not trusted or not valid for the
// host, a broken connection, malformed responses. (libcurl decodes no content
// coding here: bad gzip data is worded by the client's own decoder.)
// The exchange's own time limit is worded by the caller, which knows which
// limit it set: timeLimitRanOut tells it that limit ended the exchange.
#pragma once

#include <curl/curl.h>

#include <string>

#include "base/error.h"

namespace talvoro {

// What is known about how one exchange ended.
struct CurlFailure {
  // Where the exchange stood when it ended.
  enum class Stage {
    setup,  // it never started: no handle, or an option refused
    head,   // before the final response's head was whole
    body,   // after it
  };
  CURLcode code = CURLE_OK;  // CURLE_OK: the exchange ran to its end
  Stage stage = Stage::setup;
  std::string detail;         // libcurl's error buffer, possibly empty
  long osErrno = 0;           // CURLINFO_OS_ERRNO
  long tlsVerifyResult = 0;   // CURLINFO_SSL_VERIFYRESULT (0: the chain was accepted)
  long proxyConnectCode = 0;  // status of the proxy's answer to CONNECT, 0 when none
  std::string host;           // the URL's host ("example.com")
  std::string hostPort;       // where the request was aimed ("example.com:8443")
  std::string proxy;          // the proxy in use, its password as ***; empty when direct
};

// Whether the exchange failed at all.
bool exchangeFailed(const CurlFailure& failure);

// Whether the exchange's own time limit ended it.
bool timeLimitRanOut(const CurlFailure& failure);

// The cause of a failed exchange.
Error curlCause(const CurlFailure& failure);

}  // namespace talvoro
