// How the digest of a download is published beside it and named in messages.
#pragma once

#include <cstddef>
#include <string_view>

#include "os/digest.h"

namespace talvoro {

// One kind of published digest. An entry's kind travels in its request value
// (EntryRequest); everything that fetches, reads, computes or words a digest
// for the entry takes it from there.
struct DigestKind {
  DigestAlgorithm algorithm;  // what hashes the file
  std::string_view name;      // in messages: "invalid sha256 value %q"
  std::string_view suffix;    // appended to the entry's URL for its checksum file: ".sha256"
  std::size_t hexDigits;      // the digest's length in the checksum file
};

// The kind of each algorithm: SHA-256 is "sha256", ".sha256", 64 digits.
const DigestKind& digestKind(DigestAlgorithm algorithm);

}  // namespace talvoro
