#include "os/os_error.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "os/file_system.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

TEST(Error, WrappingRendersPrefixAndKeepsTheCause) {
  Error inner = osError("open", "/x/sync.yaml", ENOENT);
  Error outer = Error::wrap("fetch checksum", Error::wrap("read response body", inner));

  EXPECT_EQ(outer.message(),
            "fetch checksum: read response body: open /x/sync.yaml: " + systemMessage(ENOENT));
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->message(), "read response body: " + inner.message());
  EXPECT_EQ(inner.osCode(), ENOENT);
}

TEST(Error, NotFoundIsRecognisedThroughAnyPrefixAndNeverByText) {
  struct Row {
    const char* name;
    Error error;
    bool notFound;
  } rows[] = {
      {"missing file", osError("open", "/a", ENOENT), true},
      {"wrapped twice", Error::wrap("a", Error::wrap("b", osError("open", "/a", ENOENT))), true},
      {"access denied", osError("open", "/a", EACCES), false},
      {"text only", Error("open /a: No such file or directory"), false},
      {"wrapped text", Error::wrap("x", Error("no such file or directory")), false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(isNotFound(row.error), row.notFound) << row.name;
  }
}

TEST(Error, FileSystemErrorsNameOperationAndPath) {
  test::TempDir dir;
  std::string missing = (dir / "missing" / "file").string();

  auto opened = openForReading(missing);
  ASSERT_FALSE(opened);
  // ENOENT here; ERROR_PATH_NOT_FOUND (3) on Windows, whose parent is missing.
  EXPECT_EQ(opened.error().message(),
            "open " + missing + ": " + systemMessage(opened.error().osCode()));
  EXPECT_TRUE(isNotFound(opened.error()));
}

}  // namespace
}  // namespace talvoro
