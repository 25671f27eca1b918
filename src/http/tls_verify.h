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

}  // namespace talvoro
