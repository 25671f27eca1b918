// Placeholder until this part is built.
#include "base/url.h"

namespace talvoro {
std::string Url::toString() const { return {}; }
std::string Url::redacted() const { return {}; }
std::string Url::withoutUserInfo() const { return {}; }
std::string Url::hostPort() const { return {}; }
std::string Url::requestTarget() const { return {}; }
Result<Url> parseUrl(std::string_view) { return fail(Error("not built")); }
std::string percentDecode(std::string_view text) { return std::string(text); }
Url resolveReference(const Url&, const Url& ref) { return ref; }
}  // namespace talvoro
