// The checksum file published beside each download.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "sync/digest_kind.h"

namespace talvoro {

// The largest checksum body fetchExpectedHash accepts; far above any real
// checksum file.
inline constexpr std::size_t kMaxChecksumBody = 1024 * 1024;

// `data` trimmed of Unicode white space must be exactly `kind.hexDigits` hex
// digits (64 for SHA-256); returns them in lower case. Errors: "checksum file
// is empty", "invalid NAME value %q" with the kind's name ("invalid sha256
// value %q"; the trimmed text in its original case).
Result<std::string> parseChecksum(const DigestKind& kind, std::string_view data);

}  // namespace talvoro
