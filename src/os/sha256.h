// SHA-256 digests, behind one interface for every platform's crypto library
// (OpenSSL's EVP here, which uses the CPU's SHA instructions).
//
// A failure of the library (allocation, initialisation, an update or the
// final step) is reported, never ignored: the first one sticks, later calls
// return it again, and finishHex() returns it instead of a digest.
#pragma once

#include <span>
#include <string>

#include "base/error.h"

namespace talvoro {

// A running digest; its context is released by the destructor.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  Status update(std::span<const char> data);
  // The digest as 64 lowercase hex characters; the object is spent afterwards.
  Result<std::string> finishHex();

 private:
  void* context_ = nullptr;
  Status failure_;
};

}  // namespace talvoro
