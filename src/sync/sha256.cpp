#include "sync/sha256.h"

#include <openssl/evp.h>

#include <memory>
#include <new>

#include "base/file_system.h"

namespace talvoro {
namespace {

// Big enough that a large file costs few reads; allocated once per call.
constexpr std::size_t kReadChunk = 1024 * 1024;

EVP_MD_CTX* contextOf(void* context) { return static_cast<EVP_MD_CTX*>(context); }

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  // Only allocation can fail here; SHA-256 is always present in libcrypto.
  if (context_ == nullptr || EVP_DigestInit_ex(contextOf(context_), EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(contextOf(context_));
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(contextOf(context_)); }

void Sha256::update(std::span<const char> data) {
  if (!data.empty()) EVP_DigestUpdate(contextOf(context_), data.data(), data.size());
}

std::string Sha256::finishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(contextOf(context_), digest, &length);
  // By hand: OpenSSL's own hex helper writes upper case with colons.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0f];
  }
  return hex;
}

Result<std::string> fileSHA256(const std::string& path) {
  auto file = openForReading(path);
  if (!file) return fail(file.error());
  auto buffer = std::make_unique_for_overwrite<char[]>(kReadChunk);
  Sha256 digest;
  for (;;) {
    auto got = file->read(std::span<char>(buffer.get(), kReadChunk));
    if (!got) return fail(got.error());
    if (*got == 0) break;
    digest.update(std::span<const char>(buffer.get(), *got));
  }
  return digest.finishHex();
}

}  // namespace talvoro
