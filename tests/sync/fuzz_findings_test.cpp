// Inputs the fuzz targets (fuzz/) found breaking a promise of the path rules
// and of resolveTargetPath, each kept as a regression test of the rule it
// broke.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/path_rules.h"
#include "base/text.h"
#include "support/result_assertions.h"
#include "sync/target_path.h"

namespace talvoro {
namespace {

// Found by fuzz/path_rules: by the Windows rules a configured path that
// cleans to a lone separator is neither "." nor absolute, and it resolved to
// the root directory itself instead of a file under it.
TEST(FuzzFindingsPaths, WindowsPathCleaningToALoneSeparatorIsRefused) {
  for (std::string_view path : {"/.", "/", "\\", "/a/..", "\\..", "\\.\\"}) {
    SCOPED_TRACE(path);
    Result<std::string> resolved = resolveTargetPath(windowsPathRules(), "C:\\talvoro", path);
    ASSERT_FALSE(resolved.has_value()) << *resolved;
    EXPECT_EQ(resolved.error().message(), "path must point to a file");
  }
}

// Found by fuzz/path_rules: a rooted Windows path whose first element begins
// with a colon cleans to "\:...", whose second byte makes a volume of the
// separator, so cleaning it again changes it ("\:." becomes "\:"). The rules
// read every second-byte colon so; what matters is where such a path leads:
// under the root, or refused as absolute when the volume is followed by a
// separator, or refused for an element that ends in a dot (":.").
TEST(FuzzFindingsPaths, WindowsColonAfterTheRootStaysUnderTheRootOrIsRefused) {
  const PathRules& rules = windowsPathRules();
  const std::string dotOrBlank =
      " has an element ending in a dot or a blank, which Windows programs cannot open";
  const struct {
    std::string_view path;
    std::string_view cleaned;
    std::string_view resolved;  // empty: refused with `refusal` after the quoted path
    std::string refusal = {};
  } rows[] = {
      {"/./:.", "\\:.", "", dotOrBlank},
      {"/./..//.//:.//:)", "\\:.\\:)", "", dotOrBlank},
      {"\\.\\:.\\x", "\\:.\\x", "", dotOrBlank},
      {"/./:/x", "\\:\\x", "", " must be relative"},
      {"/./:x", "\\:x", "C:\\talvoro\\:x"},
      {"/./..//.//:x//:)", "\\:x\\:)", "C:\\talvoro\\:x\\:)"},
      {"\\.\\:.x\\x", "\\:.x\\x", "C:\\talvoro\\:.x\\x"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(rules.clean(row.path), row.cleaned);
    Result<std::string> resolved = resolveTargetPath(rules, "C:\\talvoro", row.path);
    if (row.resolved.empty()) {
      ASSERT_FALSE(resolved.has_value()) << *resolved;
      EXPECT_EQ(resolved.error().message(), "path " + quote(row.path) + row.refusal);
    } else {
      ASSERT_OK(resolved);
      EXPECT_EQ(*resolved, row.resolved);
    }
  }
}

}  // namespace
}  // namespace talvoro
