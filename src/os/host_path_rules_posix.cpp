// The path rules of a POSIX build.
#include "os/host_path_rules.h"

namespace talvoro {

const PathRules& hostPathRules() { return posixPathRules(); }

}  // namespace talvoro
