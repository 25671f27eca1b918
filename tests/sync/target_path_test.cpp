#include "sync/target_path.h"

#include <string>

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/every_text.h"
#include "support/result_assertions.h"

namespace talvoro {
namespace {

// The outcome of one configured path: the full path when `error` is empty,
// else the exact message.
struct Outcome {
  std::string fullPath;
  std::string error = {};
};

Outcome resolvesTo(std::string fullPath) { return {std::move(fullPath)}; }
Outcome failsWith(std::string error) { return {"", std::move(error)}; }

void expectResolves(const PathRules& rules, const std::string& rootDir, const std::string& relPath,
                    const Outcome& expected) {
  SCOPED_TRACE("root " + rootDir + ", path [" + relPath + "]");
  auto resolved = resolveTargetPath(rules, rootDir, relPath);
  if (expected.error.empty()) {
    ASSERT_OK(resolved);
    EXPECT_EQ(*resolved, expected.fullPath);
  } else {
    ASSERT_FALSE(resolved) << "resolved to " << *resolved;
    EXPECT_EQ(resolved.error().message(), expected.error);
  }
}

const std::string kNotAFile = "path must point to a file";

std::string escapes(std::string_view quoted) {
  return "path " + std::string(quoted) + " escapes working directory";
}

std::string mustBeRelative(std::string_view quoted) {
  return "path " + std::string(quoted) + " must be relative";
}

std::string dotOrBlank(std::string_view quoted) {
  return "path " + std::string(quoted) +
         " has an element ending in a dot or a blank, which Windows programs cannot open";
}

std::string device(std::string_view quoted, std::string_view name) {
  return "path " + std::string(quoted) + " names the Windows device " + std::string(name);
}

// Each configured path under both rule sets: root C:\root and /root.
TEST(TargetPath, WindowsAndPosixRules) {
  const struct Row {
    std::string relPath;
    Outcome windows;
    Outcome posix;
  } rows[] = {
      {"a/../b", resolvesTo("C:\\root\\b"), resolvesTo("/root/b")},
      {"..", failsWith(escapes("\"..\"")), failsWith(escapes("\"..\""))},
      {"../x", failsWith(escapes("\"../x\"")), failsWith(escapes("\"../x\""))},
      {"..\\x", failsWith(escapes("\"..\\\\x\"")), resolvesTo("/root/..\\x")},
      {"a/../../x", failsWith(escapes("\"a/../../x\"")), failsWith(escapes("\"a/../../x\""))},
      {"sub/", resolvesTo("C:\\root\\sub"), resolvesTo("/root/sub")},
      {"./x", resolvesTo("C:\\root\\x"), resolvesTo("/root/x")},
      {"a//b\\c/", resolvesTo("C:\\root\\a\\b\\c"), resolvesTo("/root/a/b\\c")},
      {".", failsWith(kNotAFile), failsWith(kNotAFile)},
      {"./", failsWith(kNotAFile), failsWith(kNotAFile)},
      {"x/..", failsWith(kNotAFile), failsWith(kNotAFile)},
      {"", failsWith(kNotAFile), failsWith(kNotAFile)},
      {"x/../..", failsWith(escapes("\"x/../..\"")), failsWith(escapes("\"x/../..\""))},
      {"..x", resolvesTo("C:\\root\\..x"), resolvesTo("/root/..x")},
      {"C:\\tools\\x", failsWith(mustBeRelative("\"C:\\\\tools\\\\x\"")),
       resolvesTo("/root/C:\\tools\\x")},
      {"C:/tools/x", failsWith(mustBeRelative("\"C:/tools/x\"")), resolvesTo("/root/C:/tools/x")},
      {"//host/share/x", failsWith(mustBeRelative("\"//host/share/x\"")),
       failsWith(mustBeRelative("\"//host/share/x\""))},
      {"\\\\?\\C:\\x", failsWith(mustBeRelative("\"\\\\\\\\?\\\\C:\\\\x\"")),
       resolvesTo("/root/\\\\?\\C:\\x")},
      {"\\??\\C:\\x", failsWith(mustBeRelative("\"\\\\??\\\\C:\\\\x\"")),
       resolvesTo("/root/\\??\\C:\\x")},
      {"\\tools\\x", resolvesTo("C:\\root\\tools\\x"), resolvesTo("/root/\\tools\\x")},
      {"/tools/x", resolvesTo("C:\\root\\tools\\x"), failsWith(mustBeRelative("\"/tools/x\""))},
      {"C:x", resolvesTo("C:\\root\\C:x"), resolvesTo("/root/C:x")},
      // Whatever byte stands before the colon names a volume.
      {"\\:\\x", failsWith(mustBeRelative("\"\\\\:\\\\x\"")), resolvesTo("/root/\\:\\x")},
      {"/:/x", failsWith(mustBeRelative("\"/:/x\"")), failsWith(mustBeRelative("\"/:/x\""))},
      {"/./:/x", failsWith(mustBeRelative("\"/./:/x\"")), failsWith(mustBeRelative("\"/./:/x\""))},
      {"/./:x", resolvesTo("C:\\root\\:x"), failsWith(mustBeRelative("\"/./:x\""))},
      {"a/../b:c", resolvesTo("C:\\root\\b:c"), resolvesTo("/root/b:c")},
      {" a b", resolvesTo("C:\\root\\ a b"), resolvesTo("/root/ a b")},
      // Names no Windows program can open, checked after the rules above.
      {" a b ", failsWith(dotOrBlank("\" a b \"")), resolvesTo("/root/ a b ")},
      {"file.", failsWith(dotOrBlank("\"file.\"")), resolvesTo("/root/file.")},
      {"sub. /f", failsWith(dotOrBlank("\"sub. /f\"")), resolvesTo("/root/sub. /f")},
      {"x/./y./../z", resolvesTo("C:\\root\\x\\z"), resolvesTo("/root/x/z")},
      {"sub/Aux.txt", failsWith(device("\"sub/Aux.txt\"", "AUX")), resolvesTo("/root/sub/Aux.txt")},
      {"a\\nul", failsWith(device("\"a\\\\nul\"", "NUL")), resolvesTo("/root/a\\nul")},
      {"com1.", failsWith(dotOrBlank("\"com1.\"")), resolvesTo("/root/com1.")},
      {"../nul", failsWith(escapes("\"../nul\"")), failsWith(escapes("\"../nul\""))},
      {"C:\\nul", failsWith(mustBeRelative("\"C:\\\\nul\"")), resolvesTo("/root/C:\\nul")},
      // Windows elements compare without regard to case, so this climbs back in.
      {"../ROOT/x", resolvesTo("C:\\ROOT\\x"), failsWith(escapes("\"../ROOT/x\""))},
      {"../root/x", resolvesTo("C:\\root\\x"), resolvesTo("/root/x")},
      {"../rooted/x", failsWith(escapes("\"../rooted/x\"")), failsWith(escapes("\"../rooted/x\""))},
  };
  for (const Row& row : rows) {
    expectResolves(windowsPathRules(), "C:\\root", row.relPath, row.windows);
    expectResolves(posixPathRules(), "/root", row.relPath, row.posix);
  }
}

TEST(TargetPath, RootsEndingInASeparator) {
  expectResolves(windowsPathRules(), "C:\\", "tools/x", resolvesTo("C:\\tools\\x"));
  expectResolves(windowsPathRules(), "\\\\host\\share\\", "x", resolvesTo("\\\\host\\share\\x"));
  expectResolves(posixPathRules(), "/", "tools/x", resolvesTo("/tools/x"));
}

TEST(TargetPath, RootWithoutARelativeWayFails) {
  // A bare drive is not rooted, while the joined path is.
  expectResolves(windowsPathRules(), "C:", "x",
                 failsWith("resolve path \"x\": can't make C:\\x relative to C:"));
  expectResolves(windowsPathRules(), "C:", "a\\b",
                 failsWith("resolve path \"a\\\\b\": can't make C:\\a\\b relative to C:"));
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
