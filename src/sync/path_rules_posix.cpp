// Placeholder until this part is built.
#include "sync/path_rules.h"

namespace talvoro {
namespace {
class PosixPathRules final : public PathRules {
 public:
  std::string clean(std::string_view p) const override { return std::string(p); }
  bool isAbsolute(std::string_view p) const override { return !p.empty() && p[0] == '/'; }
  std::string join(std::string_view a, std::string_view b) const override { return std::string(a) + "/" + std::string(b); }
  Result<std::string> relative(std::string_view, std::string_view t) const override { return std::string(t); }
  std::string dir(std::string_view p) const override { auto i = p.rfind('/'); return i == std::string_view::npos ? "." : std::string(p.substr(0, i == 0 ? 1 : i)); }
  std::string base(std::string_view p) const override { return std::string(p.substr(p.rfind('/') + 1)); }
  char separator() const override { return '/'; }
  bool isSeparator(char c) const override { return c == '/'; }
};
}  // namespace
const PathRules& posixPathRules() { static const PosixPathRules rules; return rules; }
#ifdef TALVORO_HOST_PATH_RULES_posix
const PathRules& hostPathRules() { return posixPathRules(); }
#endif
}  // namespace talvoro
