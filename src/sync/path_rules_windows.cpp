// Placeholder until this part is built.
#include "sync/path_rules.h"

namespace talvoro {
const PathRules& windowsPathRules() { return posixPathRules(); }
}  // namespace talvoro
