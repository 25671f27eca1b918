// Digest on Windows CNG (bcrypt).
#include <windows.h>
// After windows.h, which bcrypt.h needs.
#include <bcrypt.h>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "os/digest.h"

namespace talvoro {
namespace {

// An algorithm's provider, opened once per process and kept: opening it costs
// far more than a digest of a small file. (mingw-w64 lacks the
// BCRYPT_SHA256_ALG_HANDLE pseudo-handles that would spare this.)
struct Provider {
  std::string_view name;  // in messages
  ULONG digestSize;       // in bytes
  BCRYPT_ALG_HANDLE handle = nullptr;
  NTSTATUS status = 0;
  Provider(LPCWSTR id, std::string_view name, ULONG digestSize)
      : name(name), digestSize(digestSize) {
    status = BCryptOpenAlgorithmProvider(&handle, id, nullptr, 0);
  }
};

const Provider& providerOf(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::sha256: {
      static const Provider sha256(BCRYPT_SHA256_ALGORITHM, "sha256", 32);
      return sha256;
    }
  }
  std::unreachable();  // every value has its case above (-Wswitch)
}

// "NAME STEP: NTSTATUS 0x...", CNG's own code.
Error libraryError(DigestAlgorithm algorithm, std::string_view step, NTSTATUS status) {
  return Error(fmt::format("{} {}: NTSTATUS 0x{:08x}", providerOf(algorithm).name, step,
                           static_cast<unsigned long>(status)));
}

BCRYPT_HASH_HANDLE hashOf(void* context) { return static_cast<BCRYPT_HASH_HANDLE>(context); }

}  // namespace

Digest::Digest(DigestAlgorithm algorithm) : algorithm_(algorithm) {
  const Provider& provider = providerOf(algorithm_);
  if (!BCRYPT_SUCCESS(provider.status)) {
    failure_ = libraryError(algorithm_, "init", provider.status);
    return;
  }
  // With no buffer of ours, CNG allocates the hash object itself.
  BCRYPT_HASH_HANDLE hash = nullptr;
  NTSTATUS status = BCryptCreateHash(provider.handle, &hash, nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status)) {
    failure_ = libraryError(algorithm_, "init", status);
    return;
  }
  context_ = hash;
}

Digest::~Digest() {
  if (context_ != nullptr) BCryptDestroyHash(hashOf(context_));
}

Status Digest::update(std::span<const char> data) {
  if (failure_) return failure_;
  while (!data.empty()) {
    // BCryptHashData takes a ULONG length.
    const ULONG size = static_cast<ULONG>(std::min<std::size_t>(data.size(), ULONG_MAX));
    NTSTATUS status = BCryptHashData(
        hashOf(context_), reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), size, 0);
    if (!BCRYPT_SUCCESS(status)) {
      failure_ = libraryError(algorithm_, "update", status);
      break;
    }
    data = data.subspan(size);
  }
  return failure_;
}

Result<std::string> Digest::finishHex() {
  if (failure_) return fail(*failure_);
  std::vector<unsigned char> digest(providerOf(algorithm_).digestSize);
  NTSTATUS status =
      BCryptFinishHash(hashOf(context_), digest.data(), static_cast<ULONG>(digest.size()), 0);
  if (!BCRYPT_SUCCESS(status)) {
    failure_ = libraryError(algorithm_, "final", status);
    return fail(*failure_);
  }
  return toHexLower(std::span<const unsigned char>(digest));
}

}  // namespace talvoro
