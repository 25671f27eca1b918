// Placeholder until this part is built.
#include "sync/runner.h"

namespace talvoro {
Status Runner::syncFile(const FileConfig& file, std::string_view userAgent) const {
  auto hash = fetchExpectedHash(file.URL + ".sha256", userAgent);
  if (!hash) return hash.error();
  return std::nullopt;
}
}  // namespace talvoro
