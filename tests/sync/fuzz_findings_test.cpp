// Inputs the fuzz targets (fuzz/) found breaking a promise of the path rules
// and of resolveTargetPath, one row each, kept so that a fix stays fixed. A
// row whose fix has not landed yet is in a  test with a note; enable
// it with the fix.
#include <string_view>

#include <gtest/gtest.h>

#include "sync/path_rules.h"
#include "sync/target_path.h"

namespace talvoro {
namespace {

// Fixed: by the Windows rules a configured path that cleans to a lone
// separator is neither "." nor absolute, so it resolves to the root directory
// itself instead of a file under it. The run then fails later, on hashing or
// replacing a directory; refusing it here ("path must point to a file") keeps
// the promise that every resolved path lies under the root.
TEST(FuzzFindingsPaths, WindowsPathCleaningToALoneSeparatorIsRefused) {
  for (std::string_view path : {"/.", "/", "\\", "/a/..", "\\..", "\\.\\"}) {
    SCOPED_TRACE(path);
    Result<std::string> resolved = resolveTargetPath(windowsPathRules(), "C:\\talvoro", path);
    EXPECT_FALSE(resolved.has_value()) << *resolved;
  }
}

// Fixed: by the Windows rules a rooted path whose first element begins with a
// colon cleans to "\:...", and the second byte being a colon makes that text
// read back as the volume "\:": cleaning it again changes it.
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
