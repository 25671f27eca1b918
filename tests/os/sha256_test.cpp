#include "os/sha256.h"

#include <string>

#include <gtest/gtest.h>

#include "support/digest.h"

namespace talvoro {
namespace {

using test::digestOf;
using test::kEmptyDigest;

TEST(Sha256, KnownVectors) {
  struct Row {
    std::string input;
    const char* digest;
  } rows[] = {
      {"", kEmptyDigest},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(digestOf(row.input), row.digest) << "input of " << row.input.size() << " bytes";
  }
}

TEST(Sha256, PiecesHashLikeTheWhole) {
  std::string data = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  Sha256 digest;
  for (std::size_t i = 0; i < data.size(); i += 7) {
    ASSERT_FALSE(digest.update(std::string_view(data).substr(i, 7)));
  }
  EXPECT_EQ(digest.finishHex().value(), digestOf(data));
}

}  // namespace
}  // namespace talvoro
