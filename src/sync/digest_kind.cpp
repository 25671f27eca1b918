#include "sync/digest_kind.h"

#include <utility>

namespace talvoro {

// The table of kinds: one case per algorithm, which the compiler asks for
// (-Wswitch) when an algorithm is added.
const DigestKind& digestKind(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::sha256: {
      static constexpr DigestKind kSha256{DigestAlgorithm::sha256, "sha256", ".sha256", 64};
      return kSha256;
    }
  }
  std::unreachable();  // every value has its case above
}

}  // namespace talvoro
