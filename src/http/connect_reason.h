// The reason a connect failed, worded alike on every platform.
#pragma once

#include <string>
#include <string_view>

namespace talvoro {

// The reason for the OS code of a failed connect (errno here, a Winsock code
// on Windows): "connection refused", "network is unreachable", "no route to
// host", "timed out", else the system's message with a small first letter.
// With no code, libcurl's `detail`, or "cannot connect" when that is empty.
// Implemented per platform.
std::string connectReason(long osCode, std::string_view detail);

}  // namespace talvoro
