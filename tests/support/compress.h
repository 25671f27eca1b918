// Compressed test bodies made with zlib: one gzip member (RFC 1952) and the
// zlib format that the HTTP coding "deflate" names (RFC 1950).
#pragma once

#include <string>
#include <string_view>

namespace talvoro::test {

// `data` as one complete gzip member; throws when zlib fails.
std::string gzipMember(std::string_view data);

// `data` in the zlib format; throws when zlib fails.
std::string zlibDeflate(std::string_view data);

}  // namespace talvoro::test
