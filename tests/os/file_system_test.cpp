#include "os/file_system.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/result_assertions.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

// A C string would stop at the NUL and name "DIR/keep", which exists: every
// operation must refuse the path instead of acting on that file.
TEST(FileSystem, PathHoldingANulIsAnInvalidArgumentEverywhere) {
  test::TempDir dir;
  test::writeFile(dir / "keep", "kept");
  const std::string path = dir.str() + "/keep" + std::string(1, '\0') + "x";
  const std::string invalid = ": Invalid argument";
  auto statusOf = [](auto result) -> Status {
    if (result) return std::nullopt;
    return result.error();
  };
  struct Row {
    std::string name;
    std::function<Status()> call;
    std::string message;
  } rows[] = {
      {"openForAppend", [&] { return statusOf(openForAppend(path)); }, "open " + path},
      {"openForReading", [&] { return statusOf(openForReading(path)); }, "open " + path},
      {"openContentForReading", [&] { return statusOf(openContentForReading(path)); },
       "open " + path},
      {"createExclusive", [&] { return statusOf(createExclusive(path)); }, "open " + path},
      {"readWholeFile", [&] { return statusOf(readWholeFile(path)); }, "open " + path},
      {"makeDirectories", [&] { return makeDirectories(path); }, "mkdir " + path},
      {"renameReplacing from", [&] { return renameReplacing(path, dir.str() + "/other"); },
       "rename " + path + " " + dir.str() + "/other"},
      {"renameReplacing to", [&] { return renameReplacing(dir.str() + "/other", path); },
       "rename " + dir.str() + "/other " + path},
      {"removeFile", [&] { return removeFile(path); }, "remove " + path},
      {"entryStatusOf", [&] { return statusOf(entryStatusOf(path)); }, "lstat " + path},
      {"emptyFile", [&] { return emptyFile(path); }, "truncate " + path},
      {"syncDirectory", [&] { return statusOf(syncDirectory(path)); }, "open " + path},
      {"identityOf", [&] { return statusOf(identityOf(path)); }, "stat " + path},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Status error = row.call();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), row.message + invalid);
    EXPECT_EQ(error->osCode(), EINVAL);
  }
  EXPECT_EQ(test::readFile(dir / "keep"), "kept");
}

// Each parent is made before its child; what stands in the way fails at the
// first name that cannot be a directory.
TEST(FileSystem, MakeDirectoriesCreatesEveryMissingParentAndNamesWhatIsInTheWay) {
  test::TempDir dir;
  test::writeFile(dir / "file", "in the way");
  const std::string root = dir.str();
  struct Row {
    std::string path;
    std::string error;  // empty: success
  } rows[] = {
      {root + "/a/b/c", ""},
      {root + "/a/b/c", ""},  // made already
      {root + "//d///e//", ""},
      {root + "/a/../f", ""},
      {root + "/file", "mkdir " + root + "/file: Not a directory"},
      {root + "/file/x/y", "mkdir " + root + "/file: Not a directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    Status error = makeDirectories(row.path);
    if (row.error.empty()) {
      ASSERT_OK(error);
      EXPECT_TRUE(std::filesystem::is_directory(row.path));
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->message(), row.error);
      EXPECT_EQ(error->osCode(), ENOTDIR);
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "f"));
  EXPECT_EQ(test::readFile(dir / "file"), "in the way");
}

TEST(FileSystem, ReadWholeFileReturnsEveryByteOrTheOpenError) {
  test::TempDir dir;
  std::string content(200 * 1024 + 3, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  test::writeFile(dir / "data", content);
  test::writeFile(dir / "empty", "");

  auto whole = readWholeFile((dir / "data").string());
  ASSERT_OK(whole);
  EXPECT_TRUE(*whole == content);
  auto empty = readWholeFile((dir / "empty").string());
  ASSERT_OK(empty);
  EXPECT_EQ(*empty, "");
  auto missing = readWholeFile((dir / "missing").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isNotFound(missing.error()));
  EXPECT_EQ(missing.error().message(),
            "open " + (dir / "missing").string() + ": No such file or directory");
}

// A temporary file's name lies in a directory that others may write: a link
// put there in its place must not lead the cut to another file.
TEST(FileSystem, EmptyFileCutsTheFileAtThePathAndNeverWhatALinkLeadsTo) {
  test::TempDir dir;
  test::writeFile(dir / "temp", "content");
  test::writeFile(dir / "other", "kept");
  std::filesystem::create_symlink(dir / "other", dir / "link");

  EXPECT_OK(emptyFile((dir / "temp").string()));
  EXPECT_EQ(test::readFile(dir / "temp"), "");
  Status refused = emptyFile((dir / "link").string());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message(),
            "truncate " + (dir / "link").string() + ": Too many levels of symbolic links");
  EXPECT_EQ(test::readFile(dir / "other"), "kept");
}

}  // namespace
}  // namespace talvoro
