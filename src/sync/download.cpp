// Placeholder until this part is built.
#include "sync/runner.h"

namespace talvoro {
Status Runner::downloadVerifiedFile(const std::string&, std::string_view, std::string_view, std::string_view) const { return Error("not built"); }
}  // namespace talvoro
