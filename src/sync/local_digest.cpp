#include "sync/local_digest.h"

#include <memory>
#include <span>

#include "os/file_system.h"
#include "os/sha256.h"

namespace talvoro {
namespace {

// Big enough that a large file costs few reads; allocated once per call.
constexpr std::size_t kReadChunk = 1024 * 1024;

}  // namespace

Result<std::string> fileSHA256(const std::string& path) {
  auto file = openContentForReading(path);
  if (!file) return fail(file.error());
  auto buffer = std::make_unique_for_overwrite<char[]>(kReadChunk);
  Sha256 digest;
  for (;;) {
    auto got = file->read(std::span<char>(buffer.get(), kReadChunk));
    if (!got) return fail(got.error());
    if (*got == 0) break;
    if (Status error = digest.update(std::span<const char>(buffer.get(), *got))) {
      return fail(*error);
    }
  }
  return digest.finishHex();
}

}  // namespace talvoro
