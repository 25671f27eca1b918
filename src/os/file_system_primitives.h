// The platform's single steps beneath the file-system operations that
// os/file_system.cpp writes once for every platform. Only that file uses them.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace talvoro {

// Whether makeDirectories finds `path` made already: true for a directory
// (links followed); false when nothing is there, or on Windows anything else
// (which createDirectory then refuses). Errors, worded "mkdir PATH: ...": a
// path holding a NUL byte, and on POSIX an entry that is not a directory.
Result<bool> existingDirectory(const std::string& path);

// Creates the one directory `path`, mode 0755, its parent being there; a
// directory that appears there meanwhile is success. Failure: "mkdir PATH: ...".
Status createDirectory(const std::string& path);

// A name that stands for a whole volume ("C:" on Windows), never created.
bool isVolumeName(std::string_view path);

}  // namespace talvoro
