// Digest on OpenSSL's EVP interface.
#include <openssl/err.h>
#include <openssl/evp.h>

#include <string_view>
#include <utility>

#include "base/text.h"
#include "os/digest.h"

namespace talvoro {
namespace {

// An algorithm as OpenSSL knows it, and its name in messages.
struct Algorithm {
  const EVP_MD* (*method)();
  std::string_view name;
};

Algorithm algorithmOf(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::sha256:
      return {EVP_sha256, "sha256"};
  }
  std::unreachable();  // every value has its case above (-Wswitch)
}

EVP_MD_CTX* contextOf(void* context) { return static_cast<EVP_MD_CTX*>(context); }

// "NAME STEP: <OpenSSL's reason>", or without the reason when OpenSSL queued none.
Error libraryError(DigestAlgorithm algorithm, std::string_view step) {
  std::string message(algorithmOf(algorithm).name);
  message.append(" ").append(step);
  if (unsigned long code = ERR_get_error(); code != 0) {
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    message.append(": ").append(reason);
  }
  ERR_clear_error();
  return Error(std::move(message));
}

}  // namespace

Digest::Digest(DigestAlgorithm algorithm) : algorithm_(algorithm), context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr) {
    failure_ = libraryError(algorithm_, "init");
  } else if (EVP_DigestInit_ex(contextOf(context_), algorithmOf(algorithm_).method(), nullptr) !=
             1) {
    failure_ = libraryError(algorithm_, "init");
  }
}

Digest::~Digest() { EVP_MD_CTX_free(contextOf(context_)); }

Status Digest::update(std::span<const char> data) {
  if (failure_) return failure_;
  if (!data.empty() && EVP_DigestUpdate(contextOf(context_), data.data(), data.size()) != 1) {
    failure_ = libraryError(algorithm_, "update");
  }
  return failure_;
}

Result<std::string> Digest::finishHex() {
  if (failure_) return fail(*failure_);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(contextOf(context_), digest, &length) != 1) {
    failure_ = libraryError(algorithm_, "final");
    return fail(*failure_);
  }
  return toHexLower(std::span<const unsigned char>(digest, length));
}

}  // namespace talvoro
