// Message digests, behind one interface for every platform's crypto library
// (OpenSSL's EVP here, which uses the CPU's SHA instructions).
//
// A failure of the library (allocation, initialisation, an update or the
// final step) is reported, never ignored: the first one sticks, later calls
// return it again, and finishHex() returns it instead of a digest. Its
// message names the algorithm and the step: "sha256 init: ...".
#pragma once

#include <span>
#include <string>

#include "base/error.h"

namespace talvoro {

// The algorithms there are. A new one is a value here and its mapping to the
// library in each implementation (digest_openssl.cpp, digest_cng.cpp).
enum class DigestAlgorithm {
  sha256,  // SHA-256 (FIPS 180-4)
};

// A running digest of one algorithm; its context is released by the
// destructor.
class Digest {
 public:
  explicit Digest(DigestAlgorithm algorithm);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  Status update(std::span<const char> data);
  // The digest as lowercase hex characters, two for each of the algorithm's
  // bytes (64 for SHA-256); the object is spent afterwards.
  Result<std::string> finishHex();

 private:
  DigestAlgorithm algorithm_;
  void* context_ = nullptr;
  Status failure_;
};

}  // namespace talvoro
