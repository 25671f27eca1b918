#include "sync/target_path.h"

#include <string>

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/every_text.h"

namespace talvoro {
namespace {

// One configured path and its outcome: the full path when `error` is empty,
// else the exact message.
struct Case {
  std::string relPath;
  std::string fullPath;
  std::string error = {};
};

void expectResolves(const PathRules& rules, const std::string& rootDir, const Case& c) {
  SCOPED_TRACE("root " + rootDir + ", path [" + c.relPath + "]");
  auto resolved = resolveTargetPath(rules, rootDir, c.relPath);
  if (c.error.empty()) {
    ASSERT_TRUE(resolved) << resolved.error().message();
    EXPECT_EQ(*resolved, c.fullPath);
  } else {
    ASSERT_FALSE(resolved) << "resolved to " << *resolved;
    EXPECT_EQ(resolved.error().message(), c.error);
  }
}

const std::string kNotAFile = "path must point to a file";

TEST(TargetPath, WindowsRules) {
  const Case cases[] = {
      {"a/../b", "C:\\root\\b"},
      {"..", "", "path \"..\" escapes working directory"},
      {"../x", "", "path \"../x\" escapes working directory"},
      {"..\\x", "", "path \"..\\\\x\" escapes working directory"},
      {"a/../../x", "", "path \"a/../../x\" escapes working directory"},
      {"sub/", "C:\\root\\sub"},
      {"./x", "C:\\root\\x"},
      {"a//b\\c/", "C:\\root\\a\\b\\c"},
      {".", "", kNotAFile},
      {"./", "", kNotAFile},
      {"x/..", "", kNotAFile},
      {"", "", kNotAFile},
      {"x/../..", "", "path \"x/../..\" escapes working directory"},
      {"..x", "C:\\root\\..x"},
      {"C:\\tools\\x", "", "path \"C:\\\\tools\\\\x\" must be relative"},
      {"C:/tools/x", "", "path \"C:/tools/x\" must be relative"},
      {"//host/share/x", "", "path \"//host/share/x\" must be relative"},
      {"\\\\?\\C:\\x", "", "path \"\\\\\\\\?\\\\C:\\\\x\" must be relative"},
      {"\\??\\C:\\x", "", "path \"\\\\??\\\\C:\\\\x\" must be relative"},
      {"\\tools\\x", "C:\\root\\tools\\x"},
      {"/tools/x", "C:\\root\\tools\\x"},
      {"C:x", "C:\\root\\C:x"},
      {"a/../b:c", "C:\\root\\b:c"},
      {" a b ", "C:\\root\\ a b "},
      // Elements compare without regard to case, so this climbs back in.
      {"../ROOT/x", "C:\\ROOT\\x"},
      {"../rooted/x", "", "path \"../rooted/x\" escapes working directory"},
  };
  for (const Case& c : cases) expectResolves(windowsPathRules(), "C:\\root", c);
}

TEST(TargetPath, PosixRules) {
  const Case cases[] = {
      {"a/../b", "/root/b"},
      {"..", "", "path \"..\" escapes working directory"},
      {"../x", "", "path \"../x\" escapes working directory"},
      {"..\\x", "/root/..\\x"},
      {"a/../../x", "", "path \"a/../../x\" escapes working directory"},
      {"sub/", "/root/sub"},
      {"./x", "/root/x"},
      {"a//b\\c/", "/root/a/b\\c"},
      {".", "", kNotAFile},
      {"./", "", kNotAFile},
      {"x/..", "", kNotAFile},
      {"", "", kNotAFile},
      {"x/../..", "", "path \"x/../..\" escapes working directory"},
      {"..x", "/root/..x"},
      {"C:\\tools\\x", "/root/C:\\tools\\x"},
      {"C:/tools/x", "/root/C:/tools/x"},
      {"//host/share/x", "", "path \"//host/share/x\" must be relative"},
      {"\\tools\\x", "/root/\\tools\\x"},
      {"/tools/x", "", "path \"/tools/x\" must be relative"},
      {" a b ", "/root/ a b "},
      {"../ROOT/x", "", "path \"../ROOT/x\" escapes working directory"},
      {"../root/x", "/root/x"},
  };
  for (const Case& c : cases) expectResolves(posixPathRules(), "/root", c);
}

TEST(TargetPath, RootsEndingInASeparator) {
  expectResolves(windowsPathRules(), "C:\\", {"tools/x", "C:\\tools\\x"});
  expectResolves(windowsPathRules(), "\\\\host\\share\\", {"x", "\\\\host\\share\\x"});
  expectResolves(posixPathRules(), "/", {"tools/x", "/tools/x"});
}

TEST(TargetPath, RootWithoutARelativeWayFails) {
  // A bare drive is not rooted, while the joined path is.
  expectResolves(windowsPathRules(),
                 "C:", {"x", "", "resolve path \"x\": can't make C:\\x relative to C:"});
  expectResolves(windowsPathRules(),
                 "C:", {"a\\b", "", "resolve path \"a\\\\b\": can't make C:\\a\\b relative to C:"});
}

TEST(TargetPath, NoShortTextLeadsOutOfTheRoot) {
  struct Rules {
    const PathRules& rules;
    std::string rootDir;
  } sets[] = {{posixPathRules(), "/root"}, {windowsPathRules(), "C:\\root"}};
  test::forEveryText("a./\\:C", 6, [&](const std::string& relPath) {
    for (const Rules& set : sets) {
      auto resolved = resolveTargetPath(set.rules, set.rootDir, relPath);
      if (!resolved) continue;
      // What is accepted names the root or lies below it, ignoring case on
      // Windows, where a path may climb out and back in as "../ROOT/x".
      const std::string below = set.rootDir + set.rules.separator();
      bool under = *resolved == set.rootDir ||
                   (resolved->size() > below.size() &&
                    equalsIgnoreCaseAscii(resolved->substr(0, below.size()), below));
      ASSERT_TRUE(under) << "[" << relPath << "] resolved to " << *resolved;
    }
  });
}

}  // namespace
}  // namespace talvoro
