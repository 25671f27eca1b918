// Certificate failures as Schannel reports them through libcurl.
//
// With Schannel libcurl gives no verify result (CURLINFO_SSL_VERIFYRESULT
// stays 0) and reports an untrusted chain and a host-name mismatch alike, as
// CURLE_PEER_FAILED_VERIFICATION; only the text in its error buffer tells
// them apart.
#include <fmt/format.h>

#include <array>
#include <string_view>

#include "base/text.h"
#include "http/tls_verify.h"
#include "os/ip_address.h"

namespace talvoro {
namespace {

// libcurl's Schannel texts for a name that does not match: its own check
// against a given CA file, and Schannel's during the handshake
// (SEC_E_WRONG_PRINCIPAL).
constexpr std::array<std::string_view, 3> kNameMismatchTexts = {
    "failed to match connection hostname",
    "SNI or certificate check failed",
    "server certificate name verification failed",
};

// libcurl's own check of an IP address against a certificate verified with a
// given CA file says nothing when none of the certificate's addresses is the
// host's: an empty text for a host that is an address is that mismatch.
bool isUnwordedAddressMismatch(const CurlFailure& failure) {
  std::string_view host = failure.host;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return failure.detail.empty() && parseIpAddress(host).has_value();
}

// The reason without libcurl's "schannel: " lead and its chain-check preface.
std::string_view reasonOf(std::string_view detail) {
  for (std::string_view lead : {"schannel: ", "CertGetCertificateChain trust error "}) {
    if (detail.starts_with(lead)) detail.remove_prefix(lead.size());
  }
  return detail;
}

}  // namespace

Error certificateCause(const CurlFailure& failure) {
  bool nameMismatch = isUnwordedAddressMismatch(failure);
  for (std::string_view text : kNameMismatchTexts) {
    nameMismatch = nameMismatch || failure.detail.find(text) != std::string::npos;
  }
  if (nameMismatch) {
    return Error(
        fmt::format("TLS certificate verification failed: certificate is not valid for host {}",
                    quote(failure.host)));
  }
  std::string_view reason = reasonOf(failure.detail);
  if (reason.empty()) reason = "no reason given";
  return Error(
      fmt::format("TLS certificate verification failed: certificate not trusted ({})", reason));
}

bool backendTakesCaDirectory() { return false; }

}  // namespace talvoro
