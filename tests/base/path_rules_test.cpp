#include "base/path_rules.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/every_text.h"
#include "support/result_assertions.h"

namespace talvoro {
namespace {

const PathRules& posix() { return posixPathRules(); }
const PathRules& windows() { return windowsPathRules(); }

struct TextCase {
  const PathRules& rules;
  std::string input;
  std::string expected;
};

struct PairCase {
  const PathRules& rules;
  std::string a;
  std::string b;
  std::string expected;
};

TEST(PathRules, CleanFoldsElementsAndIsStable) {
  const TextCase cases[] = {
      {posix(), "", "."},
      {posix(), "./", "."},
      {posix(), "a//b/./c/", "a/b/c"},
      {posix(), "a/../b", "b"},
      {posix(), "a/..", "."},
      {posix(), "a/../../b", "../b"},
      {posix(), "../../a/..", "../.."},
      {posix(), "/../a", "/a"},
      {posix(), "///", "/"},
      {posix(), "a\\..\\b", "a\\..\\b"},
      {posix(), "..x/ b ", "..x/ b "},
      {windows(), "", "."},
      {windows(), "a/b\\c", "a\\b\\c"},
      {windows(), "a//b\\\\c/", "a\\b\\c"},
      {windows(), "a\\..\\..\\b", "..\\b"},
      {windows(), "/../a/", "\\a"},
      {windows(), "C:", "C:"},
      {windows(), "C:/a/../b", "C:\\b"},
      {windows(), "C:\\..", "C:\\"},
      {windows(), "C:..\\x", "C:..\\x"},
      {windows(), "c:/X", "c:\\X"},
      {windows(), "?:x", "?:x"},
      {windows(), "//host/share/a/../b", "\\\\host\\share\\b"},
      {windows(), "\\\\host\\share\\..", "\\\\host\\share\\"},
      {windows(), "\\\\host\\share", "\\\\host\\share"},
      {windows(), "\\\\.\\C:\\a\\..\\b", "\\\\.\\C:\\b"},
      {windows(), "//?/C:/a/./b", "\\\\?\\C:\\a\\b"},
      {windows(),
       "/?"
       "?/C:/a/..",
       "\\??\\C:\\"},  // split: "??/" is a trigraph
      {windows(), "a/../b:c", ".\\b:c"},
      {windows(), "ab:c/d", ".\\ab:c\\d"},
      {windows(), "\\ab:c", "\\ab:c"},
      // A colon as the second byte makes a volume of the byte before it.
      {windows(), "/:/a/../x", "\\:\\x"},
      {windows(), "\\:x", "\\:x"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE("clean " + c.input);
    EXPECT_EQ(c.rules.clean(c.input), c.expected);
    EXPECT_EQ(c.rules.clean(c.expected), c.expected) << "cleaning again changes the result";
  }
}

TEST(PathRules, CleanIsStableForEveryShortText) {
  // Volumes of every kind can be formed from these; a colon after a leading
  // separator would make a drive of the separator, which needs no search.
  test::forEveryText("a./\\?", 6, [](const std::string& text) {
    for (const PathRules* rules : {&posix(), &windows()}) {
      std::string once = rules->clean(text);
      ASSERT_EQ(rules->clean(once), once) << "clean [" << text << "]";
      ASSERT_EQ(rules->isAbsolute(once), rules->isAbsolute(text)) << "isAbsolute [" << text << "]";
    }
    ASSERT_EQ(windows().clean(text).find('/'), std::string::npos) << "clean [" << text << "]";
  });
}

TEST(PathRules, IsAbsolute) {
  struct Case {
    const PathRules& rules;
    std::string path;
    bool absolute;
  } cases[] = {
      {posix(), "/", true},
      {posix(), "/a", true},
      {posix(), "", false},
      {posix(), "a/b", false},
      {posix(), "\\a", false},
      {posix(), "C:/a", false},
      {windows(), "C:\\x", true},
      {windows(), "C:/x", true},
      {windows(), "//host/share/x", true},
      {windows(), "\\\\host", true},
      {windows(), "\\\\?\\C:\\x", true},
      {windows(), "\\\\.\\pipe\\x", true},
      {windows(), "\\??\\C:\\x", true},
      {windows(), "\\??\\C:", false},
      {windows(), "C:", false},
      {windows(), "C:x", false},
      {windows(), "\\:\\x", true},
      {windows(), "/:/x", true},
      {windows(), "\\:x", false},
      {windows(), "\\x", false},
      {windows(), "/x", false},
      {windows(), "x", false},
      {windows(), "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.rules.isAbsolute(c.path), c.absolute) << "isAbsolute " << c.path;
  }
}

TEST(PathRules, JoinUsesOneSeparatorAndCleans) {
  const PairCase cases[] = {
      {posix(), "/a", "b", "/a/b"},
      {posix(), "/", "b", "/b"},
      {posix(), "a/", "/b/", "a/b"},
      {posix(), "", "b/", "b"},
      {posix(), "a/", "", "a"},
      {posix(), "a", "../../b", "../b"},
      {windows(), "C:\\a", "b", "C:\\a\\b"},
      {windows(), "C:\\", "b", "C:\\b"},
      {windows(), "C:", "b", "C:b"},
      {windows(), "C:/a/", "/b/", "C:\\a\\b"},
      {windows(), "\\\\host\\share", "x", "\\\\host\\share\\x"},
      {windows(), "", "bc:d", ".\\bc:d"},
      {windows(), "a", "b:c", "a\\b:c"},
  };
  for (const PairCase& c : cases) {
    EXPECT_EQ(c.rules.join(c.a, c.b), c.expected) << "join " << c.a << " and " << c.b;
  }
}

TEST(PathRules, RelativeWalksFromBaseToTarget) {
  const PairCase cases[] = {
      {posix(), "/a", "/a/b", "b"},
      {posix(), "/a/b", "/a", ".."},
      {posix(), "/a/b", "/c", "../../c"},
      {posix(), "/a/", "/a//./", "."},
      {posix(), "/", "/x", "x"},
      {posix(), "/A", "/a", "../a"},
      {posix(), "a", "b", "../b"},
      {posix(), ".", "x", "x"},
      {posix(), "../a", "../b", "../b"},
      {windows(), "C:\\a", "C:\\a\\b", "b"},
      {windows(), "C:\\A\\B", "c:\\a\\b\\C", "C"},
      {windows(), "C:/a/b", "C:\\a\\c/d", "..\\c\\d"},
      {windows(), "\\\\host\\share\\a", "//HOST/Share/b", "..\\b"},
      {windows(), "C:a", "C:b", "..\\b"},
      {windows(), "\\a", "/b", "..\\b"},
      {windows(), "C:\\a", "C:\\a\\b:c", ".\\b:c"},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE("relative " + c.b + " to " + c.a);
    auto rel = c.rules.relative(c.a, c.b);
    ASSERT_OK(rel);
    EXPECT_EQ(*rel, c.expected);
  }
}

TEST(PathRules, RelativeFailsWithoutACommonStart) {
  const PairCase cases[] = {
      {posix(), "/a", "a", "can't make a relative to /a"},
      {posix(), "a", "/a", "can't make /a relative to a"},
      {posix(), "../..", "x", "can't make x relative to ../.."},
      {windows(), "C:\\a", "D:\\a", "can't make D:\\a relative to C:\\a"},
      {windows(), "C:\\a", "C:a", "can't make C:a relative to C:\\a"},
      {windows(), "C:\\a", "\\a", "can't make \\a relative to C:\\a"},
      {windows(), "\\a", "a", "can't make a relative to \\a"},
      {windows(), "\\\\h\\s\\a", "\\\\h\\t\\a", "can't make \\\\h\\t\\a relative to \\\\h\\s\\a"},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE("relative " + c.b + " to " + c.a);
    auto rel = c.rules.relative(c.a, c.b);
    ASSERT_FALSE(rel) << "got " << *rel;
    EXPECT_EQ(rel.error().message(), c.expected);
  }
}

TEST(PathRules, DirAndBase) {
  struct Case {
    const PathRules& rules;
    std::string path;
    std::string dir;
    std::string base;
  } cases[] = {
      {posix(), "/a/b", "/a", "b"},
      {posix(), "/a", "/", "a"},
      {posix(), "a", ".", "a"},
      {posix(), "a/b/", "a/b", "b"},
      {posix(), "//a//b", "/a", "b"},
      {posix(), "a\\b", ".", "a\\b"},
      {posix(), "/", "/", "/"},
      {posix(), "", ".", "."},
      {windows(), "C:\\a\\b", "C:\\a", "b"},
      {windows(), "C:/a", "C:\\", "a"},
      {windows(), "C:a", "C:", "a"},
      {windows(), "a/b\\c", "a\\b", "c"},
      {windows(), "\\\\host\\share\\x", "\\\\host\\share\\", "x"},
      {windows(), "ab:c\\x", ".\\ab:c", "x"},
      {windows(), "C:\\", "C:\\", "\\"},
      {windows(), "x", ".", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.rules.dir(c.path), c.dir) << "dir " << c.path;
    EXPECT_EQ(c.rules.base(c.path), c.base) << "base " << c.path;
  }
}

TEST(PathRules, Separators) {
  EXPECT_EQ(posix().separator(), '/');
  EXPECT_TRUE(posix().isSeparator('/'));
  EXPECT_FALSE(posix().isSeparator('\\'));
  EXPECT_EQ(windows().separator(), '\\');
  EXPECT_TRUE(windows().isSeparator('/'));
  EXPECT_TRUE(windows().isSeparator('\\'));
  EXPECT_FALSE(windows().isSeparator(':'));
}

// Names Windows programs cannot open: the element's words, or "" for a name
// they open as a file. The POSIX rules accept every one of them.
TEST(PathRules, UnopenableNamesOfWindows) {
  const std::string dotOrBlank =
      "has an element ending in a dot or a blank, which Windows programs cannot open";
  auto device = [](std::string name) { return "names the Windows device " + name; };
  const struct Case {
    std::string path;
    std::string windows;
  } cases[] = {
      {"file.", dotOrBlank},
      {"x ", dotOrBlank},
      {"sub. \\f", dotOrBlank},
      {"a\\...", dotOrBlank},
      {"a\\b.\\c", dotOrBlank},
      {"nul ", dotOrBlank},        // the dot-or-blank rule comes first
      {"nul\\x.", device("NUL")},  // element by element
      {"x.\\nul", dotOrBlank},
      {"sub\\Aux.txt", device("AUX")},
      {"NUL", device("NUL")},
      {"con", device("CON")},
      {"Prn.tar.gz", device("PRN")},
      {"aux:stream", device("AUX")},
      {"nul .txt", device("NUL")},
      {"nul  :x", device("NUL")},
      {"ConIn$", device("CONIN$")},
      {"conout$.log", device("CONOUT$")},
      {"com0", device("COM0")},
      {"COM9.x", device("COM9")},
      {"lpt1", device("LPT1")},
      {"Lpt5", device("LPT5")},
      {"com\xC2\xB9", device("COM\xC2\xB9")},
      {"LPT\xC2\xB2.txt", device("LPT\xC2\xB2")},
      {"lpt\xC2\xB3", device("LPT\xC2\xB3")},
      {"dir\\com3\\x", device("COM3")},
      {".\\ab:c\\x", ""},  // the guard cleaning puts before a colon
      {"C:x", ""},
      {".x", ""},
      {"a.b", ""},
      {" lead", ""},
      {"x\xC2\xA0", ""},  // only the blank U+0020 is dropped, not U+00A0
      {"nul2", ""},
      {"null", ""},
      {"auxiliary", ""},
      {"com10", ""},
      {"com", ""},
      {"lpt", ""},
      {"com\xC2\xB4", ""},  // not a superscript digit
      {"com\xC2\xB9x", ""},
      {"conin", ""},
      {"x.nul", ""},
      {" nul", ""},
      {"\xEF\xBC\xAEUL", ""},  // a fullwidth N is no ASCII letter
      {"a\\b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.path + "]");
    EXPECT_EQ(windows().unopenableName(c.path).value_or(""), c.windows);
    EXPECT_EQ(posix().unopenableName(c.path), std::nullopt);
  }
}

TEST(PathRules, TempPathHasOneSeparator) {
  const PairCase cases[] = {
      {posix(), "/srv/app", "app.7.tmp", "/srv/app/app.7.tmp"},
      {posix(), "/", "x", "/x"},
      {posix(), "/srv/a\\", "x", "/srv/a\\/x"},
      {windows(), "C:\\", "app.exe.7.tmp", "C:\\app.exe.7.tmp"},
      {windows(), "C:/", "x", "C:/x"},
      {windows(), "C:\\tools", "x", "C:\\tools\\x"},
      {windows(), "C:\\tools", "..", "C:\\tools\\.."},
      {windows(), "", "x", "x"},
  };
  for (const PairCase& c : cases) {
    EXPECT_EQ(tempPathFor(c.rules, c.a, c.b), c.expected) << "directory " << c.a << " name " << c.b;
  }
}

// The end-of-run flush of a new file opens the device of the volume the file
// really lies on, read from its final path: a folder that is a junction to
// another drive gives that drive.
TEST(PathRules, WindowsVolumeDeviceIsTheDriveOfTheFinalPath) {
  const std::pair<std::string, std::string> cases[] = {
      {"\\\\?\\D:\\data\\app.exe.7.tmp", "\\\\.\\D:"},
      {"\\\\?\\c:\\x", "\\\\.\\c:"},
      {"E:\\x", "\\\\.\\E:"},
      {"\\\\?\\Z:", "\\\\.\\Z:"},
      {"\\\\?\\UNC\\host\\share\\x", ""},
      {"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\x", ""},
      {"\\\\?\\1:\\x", ""},
      {"\\\\?\\D:x", ""},
      {"", ""},
  };
  for (const auto& [finalPath, device] : cases) {
    EXPECT_EQ(windowsVolumeDevice(finalPath), device) << finalPath;
  }
}

}  // namespace
}  // namespace talvoro
