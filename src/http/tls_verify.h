// The cause of a failed certificate check, as the TLS back end reports it.
#pragma once

#include "base/error.h"
#include "http/curl_error.h"

namespace talvoro {

// "TLS certificate verification failed: certificate is not valid for host
// %q" for a host-name mismatch, "TLS certificate verification failed:
// certificate not trusted (REASON)" for a chain that does not verify.
// Implemented per TLS back end.
Error certificateCause(const CurlFailure& failure);

// Whether the back end takes a directory of CA certificates (SSL_CERT_DIR as
// CURLOPT_CAPATH). Schannel refuses the option, so there it is never set and
// SSL_CERT_DIR has no effect.
bool backendTakesCaDirectory();

}  // namespace talvoro
