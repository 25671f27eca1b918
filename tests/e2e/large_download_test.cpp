// Downloads large enough for the direct write path, through the real
// executable: exact bytes at the buffer and alignment boundaries, and the
// failures that must leave the old target and no temporary file.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/sequential_writer.h"
#include "support/digest.h"
#include "support/mounted_disk.h"
#include "support/program.h"
#include "support/raw_server.h"
#include "support/run_files.h"
#include "support/site.h"
#include "support/temp_dir.h"
#include "support/test_data.h"
#include "support/text_shape.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using test::digestOf;
using test::kMiB;
using test::patternedBytes;
using test::readFile;
using test::Site;
using test::writeFile;

constexpr std::size_t kLarge = kDirectWriteThreshold;

class LargeDownload : public ::testing::Test {
 protected:
  void SetUp() override { exe_ = test::installProgram(dir_.path()); }

  test::RunOptions options() const {
    test::RunOptions run;
    run.limit = std::chrono::seconds(60);
    return run;
  }

  test::TempDir dir_;
  fs::path exe_;
};

TEST_F(LargeDownload, BytesAreExactAroundTheBufferAndAlignmentBoundaries) {
  const std::size_t sizes[] = {0,
                               1,
                               4095,
                               4096,
                               4097,
                               kLarge - 1,
                               kLarge,
                               kLarge + 1,
                               kLarge + 4095,
                               kLarge + kMiB - 1,
                               kLarge + 3 * kMiB + 4097};
  Site site;
  std::vector<test::ConfigEntry> entries;
  std::string expectedOut;
  for (std::size_t size : sizes) {
    const std::string name = "f" + std::to_string(size);
    site.publish("/" + name, patternedBytes(size, static_cast<unsigned>(size)));
    entries.push_back({"out/" + name, site.url("/" + name)});
    expectedOut += "downloaded out/" + name + "\n";
  }
  test::writeConfig(dir_.path(), entries);

  auto result = test::runProgram(exe_, options());

  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, expectedOut);
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const fs::path target = dir_ / ("out/f" + std::to_string(size));
    ASSERT_EQ(fs::file_size(target), size);
    EXPECT_TRUE(readFile(target) == patternedBytes(size, static_cast<unsigned>(size)));
  }
  EXPECT_EQ(test::tempFilesIn(dir_ / "out"), std::vector<std::string>{});
}

TEST_F(LargeDownload, MismatchAndABodyCutOffMidBufferLeaveTheOldTarget) {
  const std::string body = patternedBytes(kLarge + 2 * kMiB, 3);
  Site site;
  site.publish("/mismatch", body, digestOf("something else"));
  // Announces the whole body, sends most of it, then hangs up.
  const std::size_t sent = kLarge + kMiB + kMiB / 2 + 17;
  test::RawServer cut([&](test::RawConnection& c) {
    const std::string head = c.readHead();
    if (head.starts_with("GET /cut.sha256 ")) {
      const std::string digest = digestOf(body) + "\n";
      c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(digest.size()) +
             "\r\nConnection: close\r\n\r\n" + digest);
      return;
    }
    c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body.substr(0, sent));
  });
  writeFile(dir_ / "mismatch", "old mismatch\n");
  writeFile(dir_ / "cut", "old cut\n");
  test::writeConfig(dir_.path(), {{"mismatch", site.url("/mismatch")}, {"cut", cut.url("/cut")}});

  auto result = test::runProgram(exe_, options());

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(
      test::matchesShape("- mismatch: downloaded file sha256 mismatch: expected " +
                             digestOf("something else") + " got " + digestOf(body) +
                             "\n- cut: write temp file: *\nerror: one or more files failed\n",
                         result.err))
      << result.err;
  EXPECT_EQ(readFile(dir_ / "mismatch"), "old mismatch\n");
  EXPECT_EQ(readFile(dir_ / "cut"), "old cut\n");
  EXPECT_EQ(test::tempFilesIn(dir_.path()), std::vector<std::string>{});
}

enum class DiskKind { tmpfs, ext4Image };

// A small file system of the test's own, mounted over `at`.
test::MountedDisk smallDisk(DiskKind kind, const fs::path& at, std::size_t bytes) {
  if (kind == DiskKind::tmpfs) return test::MountedDisk::tmpfs(at, bytes);
  return test::MountedDisk::ext4Image(at.string() + ".img", at, bytes);
}

// The body's announced length is reserved before a byte of it is written:
// the entry fails at once, in that reservation, where the platform makes one.
class FullDisk : public LargeDownload, public ::testing::WithParamInterface<DiskKind> {};

TEST_P(FullDisk, FailsTheEntryAndTheNextOneIsDone) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  test::MountedDisk disk = smallDisk(GetParam(), dir_ / "disk", 8 * kMiB);
  if (!disk.skipReason().empty()) GTEST_SKIP() << disk.skipReason();
  Site site;
  site.publish("/big", patternedBytes(kLarge + kMiB, 5));
  site.publish("/small", "small and fine\n");
  writeFile(dir_ / "disk/big", "old big\n");
  test::writeConfig(dir_.path(),
                    {{"disk/big", site.url("/big")}, {"disk/small", site.url("/small")}});

  auto result = test::runProgram(exe_, options());

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "downloaded disk/small\n");
  EXPECT_TRUE(test::matchesShape(
      test::platformText(
          "- disk/big: write temp file: allocate */disk/big.@.tmp: No space left on device\n",
          "- disk/big: write temp file: write *\\disk\\big.@.tmp: Disk full\n") +
          "error: one or more files failed\n",
      result.err))
      << result.err;
  EXPECT_EQ(readFile(dir_ / "disk/big"), "old big\n");
  EXPECT_EQ(readFile(dir_ / "disk/small"), "small and fine\n");
  EXPECT_EQ(test::tempFilesIn(dir_ / "disk"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDisk, ::testing::Values(DiskKind::tmpfs, DiskKind::ext4Image),
                         [](const ::testing::TestParamInfo<DiskKind>& info) {
                           return info.param == DiskKind::tmpfs ? "tmpfs" : "ext4Image";
                         });

}  // namespace
}  // namespace talvoro
