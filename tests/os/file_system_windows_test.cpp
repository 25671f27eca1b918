// The Windows file-system calls against real files (run under Wine on a
// Linux host): error codes and texts, exclusive creation, removal of an open
// temporary file, replacement by rename, long and non-ASCII names, names the
// classic form would change, the volume flush. The console control handler is
// tested end to end (Wine turns SIGINT into CTRL_C_EVENT).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/file_system.h"
#include "os/os_error.h"
#include "os/wide_text_windows.h"
#include "support/result_assertions.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;

std::string nameIn(const test::TempDir& dir, const std::string& name) {
  return dir.str() + "\\" + name;
}

TEST(FileSystemWindows, MissingFileAndMissingDirectoryAreNotFound) {
  test::TempDir dir;
  for (const std::string& path : {nameIn(dir, "missing"), nameIn(dir, "none\\missing")}) {
    auto opened = openForReading(path);
    ASSERT_FALSE(opened) << path;
    EXPECT_TRUE(isNotFound(opened.error())) << opened.error().message();
    const int code = opened.error().osCode();
    EXPECT_TRUE(code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) << code;
    // FormatMessageW's text without its full stop and line break.
    const std::string message = opened.error().message();
    EXPECT_EQ(message, "open " + path + ": " + systemMessage(code));
    EXPECT_FALSE(message.ends_with(".") || message.ends_with("\n")) << message;
  }
}

TEST(FileSystemWindows, ExclusiveCreationRefusesAnExistingName) {
  test::TempDir dir;
  const std::string path = nameIn(dir, "once.tmp");
  auto first = createExclusive(path);
  ASSERT_OK(first);
  auto second = createExclusive(path);
  ASSERT_FALSE(second);
  EXPECT_TRUE(isAlreadyExists(second.error())) << second.error().message();
  EXPECT_FALSE(isNotFound(second.error()));
}

TEST(FileSystemWindows, OpenTemporaryFileCanBeRemovedAndTheTargetReplaced) {
  test::TempDir dir;
  const std::string target = nameIn(dir, "app");
  test::writeFile(target, "old");
  const std::string temp = nameIn(dir, "app.1.tmp");
  auto file = createExclusive(temp);
  ASSERT_OK(file);
  ASSERT_FALSE(file->write(std::string_view("new")));
  ASSERT_FALSE(file->sync());
  ASSERT_FALSE(file->close());
  ASSERT_FALSE(renameReplacing(temp, target));
  EXPECT_EQ(test::readFile(target), "new");
  EXPECT_FALSE(fs::exists(temp));

  // Opened with FILE_SHARE_DELETE, as the console control handler needs.
  auto open = createExclusive(temp);
  ASSERT_OK(open);
  EXPECT_FALSE(removeFile(temp));
  (void)open->close();
  EXPECT_FALSE(fs::exists(temp));
}

// As a failed download's temporary file is emptied once its own handle is
// closed (its name then goes, and nothing else holds it on Windows, where
// the end-of-run flush holds the volume).
TEST(FileSystemWindows, EmptyFileCutsAClosedFile) {
  test::TempDir dir;
  const std::string path = nameIn(dir, "failed.tmp");
  auto file = createExclusive(path);
  ASSERT_OK(file);
  ASSERT_FALSE(file->write(std::string_view("content")));
  ASSERT_FALSE(file->close());
  EXPECT_FALSE(emptyFile(path));
  EXPECT_EQ(fs::file_size(path), 0u);
}

// A target held open cannot be replaced. A brief hold (another run's own
// rename, a virus scanner) is waited out; a lasting one fails the rename.
TEST(FileSystemWindows, ReplacementWaitsOutABriefHoldOfTheTarget) {
  test::TempDir dir;
  const std::string target = nameIn(dir, "app");
  const std::string temp = nameIn(dir, "app.1.tmp");
  test::writeFile(target, "old");

  test::writeFile(temp, "new");
  auto held = openForReading(target);
  ASSERT_OK(held);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)held->close();
  });
  Status replaced = renameReplacing(temp, target);
  release.join();
  EXPECT_FALSE(replaced) << replaced->message();
  EXPECT_EQ(test::readFile(target), "new");

  test::writeFile(temp, "newer");
  auto kept = openForReading(target);
  ASSERT_OK(kept);
  Status refused = renameReplacing(temp, target);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->osCode(), ERROR_ACCESS_DENIED) << refused->message();
  EXPECT_EQ(refused->message(),
            "rename " + temp + " " + target + ": " + systemMessage(ERROR_ACCESS_DENIED));
  (void)kept->close();
  EXPECT_EQ(test::readFile(target), "new");
  EXPECT_EQ(test::readFile(temp), "newer");
}

TEST(FileSystemWindows, DirectoriesAreCreatedWithParentsAndLongAndNonAsciiNames) {
  test::TempDir dir;
  // Past MAX_PATH, which only the "\\?\" form reaches.
  std::string deep = dir.str();
  while (deep.size() < 300) deep += "\\n\xC3\xA4me-\xE2\x82\xAC";
  ASSERT_FALSE(makeDirectories(deep));
  ASSERT_FALSE(makeDirectories(deep)) << "an existing directory is success";
  const std::string file = deep + "\\f\xC3\xBC.txt";
  auto created = openForAppend(file);
  ASSERT_OK(created);
  ASSERT_FALSE(created->write(std::string_view("content")));
  (void)created->close();
  auto read = readWholeFile(file);
  ASSERT_OK(read);
  EXPECT_EQ(*read, "content");
  EXPECT_EQ(fromWide(toWide("n\xC3\xA4me-\xE2\x82\xAC")), "n\xC3\xA4me-\xE2\x82\xAC");
}

// Names the classic form would change ("x." would be "x", "NUL" the null
// device) are kept as written, at any length.
TEST(FileSystemWindows, NamesEndingInADotOrABlankAndDeviceNamesAreKept) {
  test::TempDir dir;
  // std::filesystem takes paths in the classic form, which cannot reach these
  // folders: they are removed here, before the temporary directory.
  struct Folders {
    std::vector<std::string> paths;
    ~Folders() {
      for (const std::string& path : paths) RemoveDirectoryW(toSystemPath(path).c_str());
    }
  } folders;
  const std::string kinds[] = {"x.", "y ", "NUL", "com1", "z. "};
  for (const std::string& name : kinds) {
    SCOPED_TRACE(name);
    const std::string folder = nameIn(dir, name);
    ASSERT_FALSE(makeDirectories(folder));
    folders.paths.push_back(folder);
    const std::string file = folder + "\\" + name;
    auto created = createExclusive(file);
    ASSERT_OK(created);
    ASSERT_FALSE(created->write(name));
    ASSERT_FALSE(created->close());
    auto read = readWholeFile(file);
    ASSERT_OK(read);
    EXPECT_EQ(*read, name);
    ASSERT_FALSE(renameReplacing(file, folder + "\\renamed" + name));
    EXPECT_FALSE(removeFile(folder + "\\renamed" + name));
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(fromWide(entry.path().filename().wstring()));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NUL", "com1", "x.", "y ", "z. "}));
}

// The volume of a file is the drive of its final path: the flush opens that
// drive's device, which needs administrator rights on Windows (Wine opens
// its C: drive but cannot flush it). Whether a flush can be made is told by
// making one when the flush is opened.
TEST(FileSystemWindows, TheVolumeFlushIsTheDrivesAndIsTriedWhenItIsOpened) {
  test::TempDir dir;
  const std::string drive = dir.str().substr(0, 2);
  ASSERT_EQ(drive[1], ':') << dir.str();
  auto file = createExclusive(nameIn(dir, "on-the-volume"));
  ASSERT_OK(file);
  auto flush = FileSystemFlush::open(*file, dir.str());
  if (!flush) {
    const std::string message = flush.error().message();
    EXPECT_TRUE(message.starts_with("open \\\\.\\" + drive + ": ") ||
                message.starts_with("sync \\\\.\\" + drive + ": "))
        << message;
  } else {
    EXPECT_FALSE(flush->sync());
  }
}

TEST(FileSystemWindows, RenameOntoADirectoryFailsWithBothPaths) {
  test::TempDir dir;
  const std::string from = nameIn(dir, "a");
  const std::string to = nameIn(dir, "sub");
  test::writeFile(from, "x");
  ASSERT_FALSE(makeDirectories(to));
  Status error = renameReplacing(from, to);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->message().starts_with("rename " + from + " " + to + ": ")) << error->message();
  EXPECT_EQ(test::readFile(from), "x");
}

}  // namespace
}  // namespace talvoro
