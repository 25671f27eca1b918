// The run sequence: start beside the executable, load the configuration, sync
// every entry in order, and return one error or none.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvoro {

inline constexpr std::string_view kDefaultUserAgent = "talvoro/1.0";
inline constexpr std::chrono::nanoseconds kDefaultTimeout = std::chrono::seconds(30);

// The executable's directory, links resolved.
Result<std::string> executableDir();

// The whole-request limit for a configured number of seconds: zero or less
// gives 30 s; a count whose nanoseconds overflow int64 is clamped (positive to
// the largest limit, negative to the 30 s default) instead of wrapping.
std::chrono::nanoseconds effectiveTimeout(std::int64_t timeoutSeconds);

// The configured User-Agent trimmed, or the default when nothing is left.
std::string effectiveUserAgent(std::string_view configured);

Status run();

}  // namespace talvoro
