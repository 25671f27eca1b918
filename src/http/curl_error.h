// Causes worded by this program for libcurl's failures, translated in this one
// place.
//
// curlCause turns a failed exchange into the cause that follows
// `Get "URL": ` (or a body-read failure): connection refused, a name that
// does not resolve, a certificate that is not trusted or not valid for the
// host, a broken connection, malformed responses. (libcurl decodes no content
// coding here: bad gzip data is worded by the client's own decoder.)
// Time limits are worded by the caller, which knows which limit ran out.
#pragma once

#include <curl/curl.h>

#include <string>

#include "base/error.h"

namespace talvoro {

// What is known about one failed exchange.
struct CurlFailure {
  CURLcode code = CURLE_OK;
  std::string detail;         // libcurl's error buffer, possibly empty
  long osErrno = 0;           // CURLINFO_OS_ERRNO
  long tlsVerifyResult = 0;   // CURLINFO_SSL_VERIFYRESULT (0: the chain was accepted)
  long proxyConnectCode = 0;  // status of the proxy's answer to CONNECT, 0 when none
  std::string host;           // the URL's host ("example.com")
  std::string hostPort;       // where the request was aimed ("example.com:8443")
  std::string proxy;          // the proxy in use, its password as ***; empty when direct
};

Error curlCause(const CurlFailure& failure);

}  // namespace talvoro
