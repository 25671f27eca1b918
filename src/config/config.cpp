// Placeholder until this part is built.
#include "config/config.h"

namespace talvoro {
Result<Config> loadConfig(const std::string&) { return fail(Error("not built")); }
Status validateConfig(const Config&) { return std::nullopt; }
}  // namespace talvoro
