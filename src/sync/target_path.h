// Resolution of a configured path under the root directory.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/path_rules.h"
#include "os/host_path_rules.h"

namespace talvoro {

// `relPath` cleaned and joined under `rootDir`. Fails, with `relPath` quoted as
// configured, with "path must point to a file" (cleans to "."), "path %q must
// be relative", "resolve path %q: %w" or "path %q escapes working directory";
// then, by `rules.unopenableName` (base/path_rules.h, only the Windows rules
// refuse any), with "path %q has an element ending in a dot or a blank, which
// Windows programs cannot open" or "path %q names the Windows device %s".
Result<std::string> resolveTargetPath(const PathRules& rules, std::string_view rootDir,
                                      std::string_view relPath);

inline Result<std::string> resolveTargetPath(std::string_view rootDir, std::string_view relPath) {
  return resolveTargetPath(hostPathRules(), rootDir, relPath);
}

}  // namespace talvoro
