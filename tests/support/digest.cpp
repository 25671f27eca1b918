#include "support/digest.h"

#include "sync/sha256.h"

namespace talvoro::test {

std::string digestOf(std::string_view data) {
  Sha256 digest;
  digest.update(data);
  return digest.finishHex();
}

}  // namespace talvoro::test
