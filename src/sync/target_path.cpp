#include "sync/target_path.h"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "base/text.h"

namespace talvoro {

Result<std::string> resolveTargetPath(const PathRules& rules, std::string_view rootDir,
                                      std::string_view relPath) {
  std::string cleanPath = rules.clean(relPath);
  if (cleanPath == ".") return fail(Error("path must point to a file"));
  if (rules.isAbsolute(cleanPath)) {
    return fail(Error(fmt::format("path {} must be relative", quote(relPath))));
  }

  // Not rules.join(): the root always takes a separator unless it ends in one,
  // so a root that is not rooted (a bare "C:") fails the relative step below
  // instead of being joined as "C:x".
  std::string fullPath(rootDir);
  if (fullPath.empty() || !rules.isSeparator(fullPath.back())) fullPath += rules.separator();
  fullPath += cleanPath;
  fullPath = rules.clean(fullPath);

  auto rel = rules.relative(rootDir, fullPath);
  if (!rel) return fail(Error::wrap(fmt::format("resolve path {}", quote(relPath)), rel.error()));
  if (*rel == ".." || rel->starts_with(std::string("..") + rules.separator())) {
    return fail(Error(fmt::format("path {} escapes working directory", quote(relPath))));
  }
  // A rooted text such as "\" on Windows, or ".." under the file-system root,
  // lands on the root directory itself, which is never a file to replace.
  if (*rel == ".") return fail(Error("path must point to a file"));
  // A name the platform's programs cannot reach would be kept, through the
  // extended path form, where none of its consumers could open it.
  if (std::optional<std::string> why = rules.unopenableName(cleanPath)) {
    return fail(Error(fmt::format("path {} {}", quote(relPath), *why)));
  }
  return fullPath;
}

}  // namespace talvoro
