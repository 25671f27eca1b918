#include "support/compress.h"

#include <zlib.h>

#include <stdexcept>

namespace talvoro::test {
namespace {

// 15 bits of window; 16 more asks for the gzip wrapper instead of zlib's.
std::string compressWith(std::string_view data, int windowBits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int code = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (code != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

}  // namespace

std::string gzipMember(std::string_view data) { return compressWith(data, 15 + 16); }

std::string zlibDeflate(std::string_view data) { return compressWith(data, 15); }

}  // namespace talvoro::test
