// The local wall-clock time, for the run log's timestamps.
#pragma once

#include <ctime>

namespace talvoro {

// Now, broken down in the system's time zone. Implemented per platform.
std::tm localTimeNow();

}  // namespace talvoro
