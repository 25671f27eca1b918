// Exclusive creation of a uniquely named temporary file beside a target.
//
// createTempFile fills the last "*" of `pattern` (or its end, when it has
// none) with a freshly drawn unsigned 32-bit number in decimal and creates
// that name in `dir` exclusively (read-write, mode 0600). A name that exists
// already is skipped for a new draw, up to kMaxTempAttempts attempts in all;
// after the last the error is the already-exists error "createtemp
// DIR/PATTERN: ..." with the "*" still in it. Any other creation failure is
// returned at once, unchanged. On success the caller owns the open file; its
// path() is the full name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file_system.h"
#include "base/path_rules.h"

namespace talvoro {

inline constexpr int kMaxTempAttempts = 10000;

// A source of random numbers for temporary names; called once per attempt.
using RandomU32 = std::function<std::uint32_t()>;

// A generator seeded from std::random_device, owned by the returned callable.
RandomU32 seededRandomU32();

Result<File> createTempFile(const PathRules& rules, std::string_view dir, std::string_view pattern,
                            const RandomU32& draw);

}  // namespace talvoro
