// The path rules of the platform the program was built for: the POSIX rules
// on POSIX hosts, the Windows rules on Windows (both in base/path_rules.h).
#pragma once

#include "base/path_rules.h"

namespace talvoro {

const PathRules& hostPathRules();

}  // namespace talvoro
