#include "http/gzip_decoder.h"

#include <zlib.h>

#include <array>

#include "base/text.h"

namespace talvoro {
namespace {

// 15 bits of window, plus 16: gzip members only, no zlib or raw streams.
constexpr int kGzipWindowBits = 15 + 16;
// Every member starts with these two bytes.
constexpr std::array<unsigned char, 2> kMagic{0x1f, 0x8b};

Error badData(std::string_view what) { return Error("bad gzip data: " + std::string(what)); }

}  // namespace

bool isGzipCoded(std::span<const std::string> contentEncodingFields) {
  if (contentEncodingFields.size() != 1) return false;
  return equalsIgnoreCaseAscii(trimSpace(contentEncodingFields.front()), "gzip");
}

struct GzipDecoder::State {
  z_stream stream{};
  bool initialised = false;
  bool inMember = false;        // some bytes of a member taken, its end not yet
  bool betweenMembers = false;  // a member ended; the next byte starts another
  int membersDone = 0;
  bool outputFull = false;  // the last piece filled the buffer: more may be pending
  Status failure;
  std::array<char, kGzipPieceBytes> piece{};

  State() { initialised = inflateInit2(&stream, kGzipWindowBits) == Z_OK; }
  ~State() {
    if (initialised) inflateEnd(&stream);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Looks at the bytes about to be taken that fall on a member's first two.
  Status checkMagic() const {
    const uLong taken = stream.total_in;  // of this member: inflateReset clears it
    for (uLong at = taken; at < kMagic.size() && at - taken < stream.avail_in; ++at) {
      if (stream.next_in[at - taken] != kMagic[at]) {
        return badData(membersDone == 0 ? "no gzip header at the start"
                                        : "bytes after the last member do not start another");
      }
    }
    return std::nullopt;
  }

  Result<std::span<const char>> decodeStep() {
    if (betweenMembers) {
      if (inflateReset(&stream) != Z_OK) return fail(badData("cannot start the next member"));
      betweenMembers = false;
    }
    if (Status bad = checkMagic()) return fail(*bad);
    inMember = true;
    stream.next_out = reinterpret_cast<Bytef*>(piece.data());
    stream.avail_out = static_cast<uInt>(piece.size());
    const int code = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = piece.size() - stream.avail_out;
    outputFull = stream.avail_out == 0;
    switch (code) {
      case Z_OK:
        break;
      case Z_STREAM_END:
        inMember = false;
        betweenMembers = true;
        outputFull = false;  // a member ends only once all its output is out
        ++membersDone;
        break;
      case Z_BUF_ERROR:  // no progress possible: everything fed is decoded
        if (stream.avail_in != 0) return fail(badData("the decoder made no progress"));
        outputFull = false;
        break;
      case Z_MEM_ERROR:
        return fail(Error("gzip decoder: out of memory"));
      default:  // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
        return fail(badData(stream.msg != nullptr ? stream.msg : "corrupt data"));
    }
    return std::span<const char>(piece.data(), produced);
  }
};

GzipDecoder::GzipDecoder() : state_(std::make_unique<State>()) {
  if (!state_->initialised) state_->failure = Error("gzip decoder: cannot be initialised");
}

GzipDecoder::~GzipDecoder() = default;

void GzipDecoder::feed(std::span<const char> chunk) {
  z_stream& stream = state_->stream;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
  stream.avail_in = static_cast<uInt>(chunk.size());
}

Result<std::span<const char>> GzipDecoder::read() {
  State& s = *state_;
  while (!s.failure) {
    if (s.stream.avail_in == 0 && !s.outputFull) return std::span<const char>();
    Result<std::span<const char>> step = s.decodeStep();
    if (!step) {
      s.failure = step.error();
      break;
    }
    if (!step->empty()) return step;
  }
  return fail(*s.failure);
}

Status GzipDecoder::finish() const {
  if (state_->failure) return state_->failure;
  if (state_->inMember) return badData("the body ends inside a member");
  return std::nullopt;
}

}  // namespace talvoro
