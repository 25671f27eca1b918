#include "runlog/run_log.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/result_assertions.h"
#include "support/temp_dir.h"
#include "support/text_shape.h"

namespace talvoro {
namespace {

TEST(RunLog, TimestampIsZeroPaddedLocalTime) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 1;  // February
  t.tm_mday = 3;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  EXPECT_EQ(formatTimestamp(t), "2026-02-03 09:05:07");

  t.tm_year = 999 - 1900;
  t.tm_hour = 23;
  EXPECT_EQ(formatTimestamp(t), "0999-02-03 23:05:07");
}

TEST(RunLog, AppendsAfterTheLastExistingByteAndKeepsMessagesUnchanged) {
  test::TempDir dir;
  auto path = dir / "sync.log";
  test::writeFile(path, "old record without line feed");

  {
    auto log = RunLog::open(path.string());
    ASSERT_OK(log);
    writeLog(&*log, "ERROR {}: {}", "a\nb", "two\nlines");
    writeLog(&*log, "SYNC completed successfully");
  }

  std::string content = test::readFile(path);
  EXPECT_TRUE(
      test::matchesShape("old record without line feed"
                         "####-##-## ##:##:## ERROR a\nb: two\nlines\n"
                         "####-##-## ##:##:## SYNC completed successfully\n",
                         content))
      << content;
}

TEST(RunLog, NewLogIsCreatedWithMode0644) {
  test::TempDir dir;
  auto path = dir / "sync.log";
  mode_t previous = ::umask(0);
  auto log = RunLog::open(path.string());
  ::umask(previous);
  ASSERT_TRUE(log);

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(RunLog, OpenFailureNamesThePath) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "sync.log");
  auto log = RunLog::open((dir / "sync.log").string());
  ASSERT_FALSE(log);
  EXPECT_EQ(log.error().message().rfind("open " + (dir / "sync.log").string() + ": ", 0), 0u)
      << log.error().message();
}

}  // namespace
}  // namespace talvoro
