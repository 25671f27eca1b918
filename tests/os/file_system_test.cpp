#include "os/file_system.h"

#include <cerrno>
#include <functional>
#include <string>

#include <gtest/gtest.h>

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
      {"syncDirectory", [&] { return syncDirectory(path); }, "open " + path},
      {"fileSystemIdOf", [&] { return statusOf(fileSystemIdOf(path)); }, "stat " + path},
      {"identityOf", [&] { return statusOf(identityOf(path)); }, "stat " + path},
      {"FileSystemFlush::open", [&] { return statusOf(FileSystemFlush::open(path)); },
       "open " + path},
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

}  // namespace
}  // namespace talvoro
