// The process environment, read in one place.
//
// environmentVariable returns the value of the variable `name` as the C
// library's getenv gives it (on Windows in the process's ANSI code page), or
// nullopt when it is not set; a variable set to an empty value is returned
// empty. The program never changes its environment, so reads are consistent.
#pragma once

#include <optional>
#include <string>

namespace talvoro {

std::optional<std::string> environmentVariable(const char* name);

}  // namespace talvoro
