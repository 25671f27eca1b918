// Decoding of a gzip-coded response body (RFC 1952) as it arrives.
//
// The body is fed chunk by chunk and read back in decoded pieces of at most
// kGzipPieceBytes, so memory stays bounded whatever the compression ratio.
// Every member of a multi-member body is decoded in turn. Failures read
// "bad gzip data: ..." and name the fault: corrupt data (zlib's words, such
// as "invalid block type" or "incorrect data check"), bytes after the last
// complete member that do not start another one, and a body that ends inside
// a member. An empty body decodes to nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "base/error.h"

namespace talvoro {

inline constexpr std::size_t kGzipPieceBytes = 64 * 1024;

// True when the response's Content-Encoding fields (their values, in order)
// name exactly one coding and that coding is gzip, in any letter case. Any
// other coding, a list of codings and no field at all leave the body as sent.
bool isGzipCoded(std::span<const std::string> contentEncodingFields);

class GzipDecoder {
 public:
  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Takes the next bytes of the body. They are read in place: `chunk` must
  // stay valid until read() has returned an empty piece.
  void feed(std::span<const char> chunk);

  // The next decoded piece, valid until the next call; an empty piece once
  // everything fed so far is decoded. After a failure every call fails alike.
  Result<std::span<const char>> read();

  // Called after the last chunk: fails when the body ended inside a member.
  Status finish() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace talvoro
