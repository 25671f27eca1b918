// Digests of test data, computed with the program's own digests, and the
// SHA-256 of empty input.
#pragma once

#include <string>
#include <string_view>

#include "os/digest.h"

namespace talvoro::test {

inline constexpr const char* kEmptyDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Lowercase hex digest of `data` by `algorithm`.
std::string digestOf(std::string_view data, DigestAlgorithm algorithm = DigestAlgorithm::sha256);

}  // namespace talvoro::test
