// Certificate failures as OpenSSL reports them through libcurl.
#include <openssl/x509.h>

#include <fmt/format.h>

#include "base/text.h"
#include "http/tls_verify.h"

namespace talvoro {

Error certificateCause(const CurlFailure& failure) {
  // A real chain error carries OpenSSL's code. libcurl checks the host name
  // itself after OpenSSL accepted the chain and then leaves the result at its
  // "not verified" default of 1, so 0 or 1 here means the name did not match.
  if (failure.tlsVerifyResult == X509_V_OK || failure.tlsVerifyResult == 1) {
    return Error(
        fmt::format("TLS certificate verification failed: certificate is not valid for host {}",
                    quote(failure.host)));
  }
  return Error(fmt::format("TLS certificate verification failed: certificate not trusted ({})",
                           X509_verify_cert_error_string(failure.tlsVerifyResult)));
}

bool backendTakesCaDirectory() { return true; }

}  // namespace talvoro
