// The digest of a target as it is on disk.
#pragma once

#include <string>

#include "base/error.h"
#include "os/digest.h"

namespace talvoro {

// The lowercase hex digest by `algorithm` of the file at `path`, read once in
// large chunks. Errors are the file system's, unchanged ("open PATH: ...",
// "read PATH: ..."), so a missing file or directory is a not-found error; a
// failure of the digest itself is the digest's error. A device, a FIFO or a
// socket is refused at once, unread ("open PATH: not a regular file (FIFO)").
Result<std::string> fileDigest(const std::string& path, DigestAlgorithm algorithm);

}  // namespace talvoro
