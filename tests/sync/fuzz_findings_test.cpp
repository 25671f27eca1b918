// Inputs the fuzz targets (fuzz/) found breaking a promise of the path rules
// and of resolveTargetPath, each kept as a regression test of the rule it
// broke.
#include <string_view>

#include <gtest/gtest.h>

#include "base/path_rules.h"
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
// with a colon cleaned to "\:...", which read back as the volume "\:", so
// cleaning it again changed it.
TEST(FuzzFindingsPaths, WindowsCleaningIsIdempotentForAColonAfterTheRoot) {
  const PathRules& rules = windowsPathRules();
  for (std::string_view path : {"/./:.", "/./..//.//:.//:)", "\\.\\:.\\x"}) {
    SCOPED_TRACE(path);
    std::string once = rules.clean(path);
    EXPECT_EQ(rules.clean(once), once);
  }
}

}  // namespace
}  // namespace talvoro
