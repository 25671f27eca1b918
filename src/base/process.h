// What the program needs to know about and do to its own process.
#pragma once

#include <string>

#include "base/error.h"

namespace talvoro {

// The absolute path of the running executable, with every symbolic link
// resolved. Errors are returned unchanged from the OS, with no fallback.
Result<std::string> resolvedExecutablePath();

// Makes `path` the working directory. Failure: "chdir PATH: ...".
Status changeWorkingDirectory(const std::string& path);

}  // namespace talvoro
