// The operating system's error codes, as the rest of the program asks about
// them: errno on POSIX hosts, system error codes on Windows.
//
// Every test walks the error's cause chain and looks at OS codes only, never
// at text, so a not-found error is recognised under any number of prefixes.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace talvoro {

// True when `error` or any cause behind it carries the platform's not-found
// code (a missing file or a missing directory on its path).
bool isNotFound(const Error& error);

// True when `error` or any cause behind it says that a file of that name
// exists already.
bool isAlreadyExists(const Error& error);

// True when `osCode` is one of the platform's not-found codes. Implemented per
// platform.
bool isNotFoundCode(int osCode);

// True when `osCode` says that a file exists already. Implemented per platform.
bool isAlreadyExistsCode(int osCode);

// "OPERATION PATH: <system message>" with the code kept, e.g. "open /x: No such
// file or directory".
Error osError(std::string_view operation, std::string_view path, int osCode);

// The system's message for an OS code. Implemented per platform.
std::string systemMessage(int osCode);

}  // namespace talvoro
