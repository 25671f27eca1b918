// Sha256 on Windows CNG (bcrypt).
#include <windows.h>
// After windows.h, which bcrypt.h needs.
#include <bcrypt.h>

#include <fmt/format.h>

#include <algorithm>
#include <climits>

#include "base/text.h"
#include "os/sha256.h"

namespace talvoro {
namespace {

constexpr ULONG kDigestSize = 32;

// "sha256 STEP: NTSTATUS 0x...", CNG's own code.
Error libraryError(std::string_view step, NTSTATUS status) {
  return Error(
      fmt::format("sha256 {}: NTSTATUS 0x{:08x}", step, static_cast<unsigned long>(status)));
}

// The provider is opened once per process and kept: opening it costs far
// more than a digest of a small file. (mingw-w64 lacks the
// BCRYPT_SHA256_ALG_HANDLE pseudo-handle that would spare this.)
struct Provider {
  BCRYPT_ALG_HANDLE handle = nullptr;
  NTSTATUS status = 0;
  Provider() { status = BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0); }
};

const Provider& provider() {
  static const Provider shared;
  return shared;
}

BCRYPT_HASH_HANDLE hashOf(void* context) { return static_cast<BCRYPT_HASH_HANDLE>(context); }

}  // namespace

Sha256::Sha256() {
  const Provider& algorithm = provider();
  if (!BCRYPT_SUCCESS(algorithm.status)) {
    failure_ = libraryError("init", algorithm.status);
    return;
  }
  // With no buffer of ours, CNG allocates the hash object itself.
  BCRYPT_HASH_HANDLE hash = nullptr;
  NTSTATUS status = BCryptCreateHash(algorithm.handle, &hash, nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status)) {
    failure_ = libraryError("init", status);
    return;
  }
  context_ = hash;
}

Sha256::~Sha256() {
  if (context_ != nullptr) BCryptDestroyHash(hashOf(context_));
}

Status Sha256::update(std::span<const char> data) {
  if (failure_) return failure_;
  while (!data.empty()) {
    // BCryptHashData takes a ULONG length.
    const ULONG size = static_cast<ULONG>(std::min<std::size_t>(data.size(), ULONG_MAX));
    NTSTATUS status = BCryptHashData(
        hashOf(context_), reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), size, 0);
    if (!BCRYPT_SUCCESS(status)) {
      failure_ = libraryError("update", status);
      break;
    }
    data = data.subspan(size);
  }
  return failure_;
}

Result<std::string> Sha256::finishHex() {
  if (failure_) return fail(*failure_);
  unsigned char digest[kDigestSize];
  NTSTATUS status = BCryptFinishHash(hashOf(context_), digest, kDigestSize, 0);
  if (!BCRYPT_SUCCESS(status)) {
    failure_ = libraryError("final", status);
    return fail(*failure_);
  }
  return toHexLower(std::span<const unsigned char>(digest, kDigestSize));
}

}  // namespace talvoro
