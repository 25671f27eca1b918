// Digests of test data, computed with the program's own SHA-256, and the
// digest of empty input.
#pragma once

#include <string>
#include <string_view>

namespace talvoro::test {

inline constexpr const char* kEmptyDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Lowercase hex SHA-256 of `data`.
std::string digestOf(std::string_view data);

}  // namespace talvoro::test
