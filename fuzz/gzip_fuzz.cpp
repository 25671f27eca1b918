// Response bodies through GzipDecoder, fed in chunks as the transport hands
// them on. Any bytes as a body: no piece is larger than kGzipPieceBytes, and
// the outcome does not depend on where the chunks are cut: the same decoded
// bytes, or the same failure (after decoded bytes of which one is a prefix of
// the other, as a failing chunk's own output is not handed out). And the
// bytes themselves, gzip-coded by zlib as two members, decode back to
// themselves byte for byte.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "http/gzip_decoder.h"
#include "support/compress.h"

using namespace talvoro;

namespace {

// Past this much decoded output a body is not decoded further: a small input
// can inflate a thousandfold, and the invariants need no more.
constexpr std::size_t kMaxDecoded = 8 * 1024 * 1024;

struct Outcome {
  std::string decoded;
  std::string failure;  // empty: decoded to its end
};

// `body` fed in chunks of the sizes `cut` gives in turn (whole when it gives 0).
template <typename Cut>
Outcome decode(std::string_view body, Cut cut) {
  GzipDecoder decoder;
  Outcome out;
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t size = cut();
    const std::string_view chunk = body.substr(at, size == 0 ? body.size() : size);
    at += chunk.size();
    decoder.feed(std::span<const char>(chunk.data(), chunk.size()));
    for (;;) {
      Result<std::span<const char>> piece = decoder.read();
      if (!piece) {
        out.failure = piece.error().message();
        fuzz::require(!out.failure.empty(), "a failure has a message", body);
        return out;
      }
      if (piece->empty()) break;
      fuzz::require(piece->size() <= kGzipPieceBytes, "a piece is at most kGzipPieceBytes", body);
      out.decoded.append(piece->data(), piece->size());
      if (out.decoded.size() > kMaxDecoded) return out;
    }
  }
  if (Status unfinished = decoder.finish()) out.failure = unfinished->message();
  return out;
}

// Chunk sizes from 1 to 61 bytes in a fixed irregular order.
struct SmallCuts {
  std::uint32_t state;
  std::size_t operator()() {
    state = state * 1103515245u + 12345u;
    return 1 + (state >> 16) % 61;
  }
};

bool isPrefix(std::string_view a, std::string_view b) { return b.substr(0, a.size()) == a; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::asText(data, size);

  const Outcome whole = decode(input, [] { return std::size_t{0}; });
  const Outcome cut = decode(input, SmallCuts{static_cast<std::uint32_t>(size)});
  const bool capped = whole.decoded.size() > kMaxDecoded || cut.decoded.size() > kMaxDecoded;
  if (!capped) {
    fuzz::require(whole.failure == cut.failure, "the failure does not depend on the chunks", input,
                  whole.failure + " | " + cut.failure);
    if (whole.failure.empty()) {
      fuzz::require(whole.decoded == cut.decoded, "the decoded bytes do not depend on the chunks",
                    input);
    } else {
      fuzz::require(isPrefix(whole.decoded, cut.decoded) || isPrefix(cut.decoded, whole.decoded),
                    "before a failure, one chunking's bytes are a prefix of the other's", input);
    }
  }

  const std::size_t split = input.size() / 3;
  const std::string coded =
      test::gzipMember(input.substr(0, split)) + test::gzipMember(input.substr(split));
  const Outcome back = decode(coded, SmallCuts{static_cast<std::uint32_t>(size) + 1});
  fuzz::require(back.failure.empty(), "a gzip-coded body decodes", input, back.failure);
  fuzz::require(back.decoded == input, "decoding gives the coded bytes back", input, back.decoded);
  return 0;
}
