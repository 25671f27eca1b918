// Placeholder until this part is built.
#include "config/config.h"

namespace talvoro {
Result<Config> decodeConfig(std::string_view) { return fail(Error("not built")); }
}  // namespace talvoro
