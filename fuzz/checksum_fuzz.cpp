// Checksum file bodies through parseChecksum with SHA-256's kind: a digest
// text is always 64 lowercase hexadecimal characters and is the trimmed body
// lower-cased; a failure is one of the two messages.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/text.h"
#include "fuzz_check.h"
#include "sync/checksum.h"
#include "sync/digest_kind.h"

using namespace talvoro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body = fuzz::asText(data, size);
  Result<std::string> digest = parseChecksum(digestKind(DigestAlgorithm::sha256), body);
  if (!digest) {
    const std::string& message = digest.error().message();
    std::string_view trimmed = trimSpace(body);
    std::string expected =
        trimmed.empty() ? "checksum file is empty" : "invalid sha256 value " + quote(trimmed);
    fuzz::require(message == expected, "a failure says the body is empty or quotes it trimmed",
                  body, message);
    return 0;
  }
  bool lowerHex = std::all_of(digest->begin(), digest->end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  fuzz::require(digest->size() == 64 && lowerHex, "a digest is 64 lowercase hex digits", body,
                *digest);
  fuzz::require(*digest == toLowerAscii(trimSpace(body)), "a digest is the trimmed body", body,
                *digest);
  return 0;
}
