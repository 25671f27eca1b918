// The path rules of a Windows build.
#include "os/host_path_rules.h"

namespace talvoro {

const PathRules& hostPathRules() { return windowsPathRules(); }

}  // namespace talvoro
