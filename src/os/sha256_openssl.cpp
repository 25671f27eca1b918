// Sha256 on OpenSSL's EVP interface.
#include <openssl/err.h>
#include <openssl/evp.h>

#include "base/text.h"
#include "os/sha256.h"

namespace talvoro {
namespace {

EVP_MD_CTX* contextOf(void* context) { return static_cast<EVP_MD_CTX*>(context); }

// "sha256 STEP: <OpenSSL's reason>", or the step alone when OpenSSL queued none.
Error libraryError(std::string_view step) {
  std::string message = "sha256 ";
  message.append(step);
  if (unsigned long code = ERR_get_error(); code != 0) {
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    message.append(": ").append(reason);
  }
  ERR_clear_error();
  return Error(std::move(message));
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr) {
    failure_ = libraryError("init");
  } else if (EVP_DigestInit_ex(contextOf(context_), EVP_sha256(), nullptr) != 1) {
    failure_ = libraryError("init");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(contextOf(context_)); }

Status Sha256::update(std::span<const char> data) {
  if (failure_) return failure_;
  if (!data.empty() && EVP_DigestUpdate(contextOf(context_), data.data(), data.size()) != 1) {
    failure_ = libraryError("update");
  }
  return failure_;
}

Result<std::string> Sha256::finishHex() {
  if (failure_) return fail(*failure_);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(contextOf(context_), digest, &length) != 1) {
    failure_ = libraryError("final");
    return fail(*failure_);
  }
  return toHexLower(std::span<const unsigned char>(digest, length));
}

}  // namespace talvoro
