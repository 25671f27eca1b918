// Placeholder until this part is built.
#include "sync/target_path.h"

namespace talvoro {
Result<std::string> resolveTargetPath(const PathRules& rules, std::string_view rootDir, std::string_view relPath) {
  return rules.join(rootDir, relPath);
}
}  // namespace talvoro
