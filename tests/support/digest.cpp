#include "support/digest.h"

#include <stdexcept>

namespace talvoro::test {

std::string digestOf(std::string_view data, DigestAlgorithm algorithm) {
  Digest digest(algorithm);
  if (Status error = digest.update(data)) throw std::runtime_error(error->message());
  auto hex = digest.finishHex();
  if (!hex) throw std::runtime_error(hex.error().message());
  return *hex;
}

}  // namespace talvoro::test
