// SHA-256 digests (OpenSSL EVP, which uses the CPU's SHA instructions).
#pragma once

#include <span>
#include <string>

#include "base/error.h"

namespace talvoro {

// A running digest; the context is released by the destructor.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const char> data);
  // The digest as 64 lowercase hex characters; the object is spent afterwards.
  std::string finishHex();

 private:
  void* context_;
};

// The digest of a local file, read once in large chunks. Errors are the file
// system's, unchanged ("open PATH: ...", "read PATH: ...").
Result<std::string> fileSHA256(const std::string& path);

}  // namespace talvoro
