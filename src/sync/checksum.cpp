// Placeholder until this part is built.
#include "sync/checksum.h"
#include "sync/runner.h"

namespace talvoro {
Result<std::string> parseChecksum(std::string_view data) { return std::string(data); }
Result<std::string> Runner::get(std::string_view, std::string_view) const { return fail(Error("not built")); }
Result<std::string> Runner::fetchExpectedHash(std::string_view, std::string_view) const { return fail(Error("not built")); }
}  // namespace talvoro
