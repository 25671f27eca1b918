// POSIX path rules: "/" separates, a leading "/" roots the path, every other
// byte (the backslash too) belongs to an element name.
#include <optional>
#include <string>
#include <string_view>

#include "base/path_elements.h"
#include "base/path_rules.h"

namespace talvoro {
namespace {

bool isRooted(std::string_view path) { return !path.empty() && path[0] == '/'; }

class PosixPathRules final : public PathRules {
 public:
  std::string clean(std::string_view path) const override {
    bool rooted = isRooted(path);
    std::string out = rooted ? "/" : "";
    out += joinPathElements(foldPathElements(*this, path, rooted), '/');
    return out.empty() ? "." : out;
  }

  bool isAbsolute(std::string_view path) const override { return isRooted(path); }

  std::string join(std::string_view a, std::string_view b) const override {
    if (a.empty()) return b.empty() ? std::string() : clean(b);
    if (b.empty()) return clean(a);
    std::string joined(a);
    joined += '/';
    joined.append(b);
    return clean(joined);
  }

  Result<std::string> relative(std::string_view base, std::string_view target) const override {
    std::string cleanBase = clean(base);
    std::string cleanTarget = clean(target);
    bool rooted = isRooted(cleanBase);
    if (rooted != isRooted(cleanTarget)) return fail(notRelativeError(base, target));
    auto steps = walkPathElements(foldPathElements(*this, cleanBase, rooted),
                                  foldPathElements(*this, cleanTarget, rooted), false);
    if (!steps) return fail(notRelativeError(base, target));
    std::string out = joinPathElements(*steps, '/');
    return out.empty() ? "." : out;
  }

  std::string dir(std::string_view path) const override {
    std::size_t last = path.rfind('/');
    return clean(last == std::string_view::npos ? std::string_view() : path.substr(0, last + 1));
  }

  std::string base(std::string_view path) const override {
    std::string_view trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    if (trimmed.empty()) return path.empty() ? "." : "/";
    return std::string(trimmed.substr(trimmed.rfind('/') + 1));
  }

  char separator() const override { return '/'; }
  bool isSeparator(char c) const override { return c == '/'; }
  NameLimit nameLimit() const override { return {255, NameLimit::Unit::utf8Byte}; }
  std::optional<std::string> unopenableName(std::string_view) const override {
    return std::nullopt;
  }
};

}  // namespace

const PathRules& posixPathRules() {
  static const PosixPathRules rules;
  return rules;
}

}  // namespace talvoro
