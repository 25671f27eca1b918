#include "sync/digest_kind.h"

#include <string>

#include <gtest/gtest.h>

#include "base/text.h"
#include "os/digest.h"
#include "support/digest.h"
#include "sync/checksum.h"

namespace talvoro {
namespace {

std::string message(const Result<std::string>& result) {
  return result ? "success: " + *result : result.error().message();
}

// Each kind agrees with its algorithm: the checksum file it reads holds what
// the algorithm computes, under the name its suffix and messages use.
TEST(DigestKind, EachKindReadsWhatItsAlgorithmComputes) {
  for (DigestAlgorithm algorithm : {DigestAlgorithm::sha256}) {
    const DigestKind& kind = digestKind(algorithm);
    SCOPED_TRACE(std::string(kind.name));
    EXPECT_EQ(kind.algorithm, algorithm);
    EXPECT_EQ(kind.suffix, "." + std::string(kind.name));
    const std::string digest = test::digestOf("abc", algorithm);
    EXPECT_EQ(digest.size(), kind.hexDigits);
    EXPECT_EQ(message(parseChecksum(kind, toUpperAscii(digest) + "\n")), "success: " + digest);
    EXPECT_EQ(message(parseChecksum(kind, digest.substr(1))),
              "invalid " + std::string(kind.name) + " value \"" + digest.substr(1) + "\"");
  }
}

// The length and the name of the digest text come from the kind, never from
// SHA-256's.
TEST(DigestKind, ParseChecksumTakesTheLengthAndTheNameFromTheKind) {
  const DigestKind eight{DigestAlgorithm::sha256, "eight", ".eight", 8};
  const std::string sha256 = test::kEmptyDigest;
  struct Row {
    std::string data;
    std::string result;
  } rows[] = {
      {"0123ABCD\n", "success: 0123abcd"},
      {"0123abc", "invalid eight value \"0123abc\""},
      {"0123abcd0", "invalid eight value \"0123abcd0\""},
      {sha256, "invalid eight value \"" + sha256 + "\""},
      {" \n", "checksum file is empty"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.data);
    EXPECT_EQ(message(parseChecksum(eight, row.data)), row.result);
  }
}

}  // namespace
}  // namespace talvoro
