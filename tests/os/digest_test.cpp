#include "os/digest.h"

#include <string>

#include <gtest/gtest.h>

#include "support/digest.h"

namespace talvoro {
namespace {

using test::kEmptyDigest;

// The known answers of each algorithm's standard.
TEST(Digest, KnownVectors) {
  struct Row {
    DigestAlgorithm algorithm;
    std::string input;
    const char* digest;
  } rows[] = {
      {DigestAlgorithm::sha256, "", kEmptyDigest},
      {DigestAlgorithm::sha256, "abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {DigestAlgorithm::sha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {DigestAlgorithm::sha256, std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.algorithm));
    EXPECT_EQ(test::digestOf(row.input, row.algorithm), row.digest)
        << "input of " << row.input.size() << " bytes";
  }
}

TEST(Digest, PiecesHashLikeTheWhole) {
  std::string data = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  for (DigestAlgorithm algorithm : {DigestAlgorithm::sha256}) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    Digest digest(algorithm);
    for (std::size_t i = 0; i < data.size(); i += 7) {
      ASSERT_FALSE(digest.update(std::string_view(data).substr(i, 7)));
    }
    EXPECT_EQ(digest.finishHex().value(), test::digestOf(data, algorithm));
  }
}

}  // namespace
}  // namespace talvoro
