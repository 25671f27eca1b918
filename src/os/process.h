// What the program needs to know about and do to its own process.
#pragma once

#include <string>

#include "base/error.h"

namespace talvoro {

// Readies the process for an unattended run; called first, before anything
// is opened. Descriptors 0, 1 and 2, when closed, are opened on the null
// device, so that no file the run opens takes their place. A write to a pipe
// without reader and a write past a file-size limit fail as errors instead of
// ending the process. On Windows, every DLL loaded from here on, by the
// program or by a library it calls, comes from the system directory alone,
// never from the executable's directory or the working directory (the
// libraries that the executable imports at its start are the system's known
// DLLs; the others it loads on first use). Nothing here fails: what cannot be
// done is left as it is.
void prepareProcess();

// The absolute path of the running executable, with every symbolic link
// resolved. Errors are returned unchanged from the OS, with no fallback.
Result<std::string> resolvedExecutablePath();

// Makes `path` the working directory. Failure: "chdir PATH: ...".
Status changeWorkingDirectory(const std::string& path);

}  // namespace talvoro
