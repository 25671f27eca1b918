#include "sync/local_digest.h"

#include <span>

#include "base/page_buffer.h"
#include "os/digest.h"
#include "os/file_system.h"

namespace talvoro {
namespace {

// Big enough that a large file costs few reads; allocated once per call.
constexpr std::size_t kReadChunk = 1024 * 1024;

}  // namespace

Result<std::string> fileDigest(const std::string& path, DigestAlgorithm algorithm) {
  auto file = openContentForReading(path);
  if (!file) return fail(file.error());
  // Page-aligned (base/page_buffer.h): with the buffer 16 bytes past a page
  // boundary, where a plain allocation of this size starts, a cached 1 GiB
  // check took 1.6 times as long on a host whose kernel copy is slow there.
  PageBuffer buffer(kReadChunk);
  Digest digest(algorithm);
  for (;;) {
    auto got = file->read(buffer.span());
    if (!got) return fail(got.error());
    if (*got == 0) break;
    if (Status error = digest.update(std::span<const char>(buffer.data(), *got))) {
      return fail(*error);
    }
  }
  return digest.finishHex();
}

}  // namespace talvoro
