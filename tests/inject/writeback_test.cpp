// A write-back that fails on a real device before the end-of-run flush. A new
// target goes to an ext4 image whose loop device writes into a tmpfs too
// small for it; while the run waits for its next entry's checksum, the
// server's handler flushes that file system itself, so the write-back fails
// then, before the run's own flush. syncfs reports only the write-back errors
// that arose after its descriptor was opened: the run's flush, opened before
// the file's first write, must report it, and a descriptor opened after the
// failure (as the run once opened its flush, at its end) reports nothing.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "inject/fault_run.h"
#include "support/digest.h"
#include "support/mounted_disk.h"
#include "support/program.h"
#include "support/run_files.h"
#include "support/site.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace talvoro::inject {
namespace {

namespace fs = std::filesystem;

using test::kMiB;

// An ext4 file system in a sparse 64 MiB image on a 4 MiB tmpfs, mounted
// through a loop device: metadata fits, a few MiB of data do not. Unmounted
// (the loop device freed) when it goes away.
class FailingDisk {
 public:
  explicit FailingDisk(const fs::path& dir)
      : backing_(test::MountedDisk::tmpfs(dir / "backing", 4 * kMiB)) {
    if (!backing_.skipReason().empty()) return;
    disk_.emplace(test::MountedDisk::ext4Image(backing_.path() / "image", dir / "disk", 64 * kMiB));
  }

  const std::string& problem() const { return disk_ ? disk_->skipReason() : backing_.skipReason(); }
  const fs::path& path() const { return disk_->path(); }

 private:
  test::MountedDisk backing_;  // declared first: unmounted last
  std::optional<test::MountedDisk> disk_;
};

// syncfs through a descriptor opened now: 0 or the error number.
int syncThroughANewDescriptor(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int result = ::syncfs(fd) == 0 ? 0 : errno;
  ::close(fd);
  return result;
}

TEST(Writeback, AWriteBackThatFailedBeforeTheEndOfRunFlushIsReported) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  test::TempDir dir;
  FailingDisk disk(dir.path());
  if (!disk.problem().empty()) GTEST_SKIP() << disk.problem();

  // Below the direct-write threshold: the body waits in the page cache.
  const std::string body(6 * kMiB, 'x');
  std::atomic<int> earlyFailure{-1}, lateDescriptor{-1};
  test::Site site;
  site.publish("/new", body);
  site.route("/later", test::ok("later\n"));
  const test::Behaviour digest = test::ok(test::digestOf("later\n") + "\n");
  site.route("/later.sha256", [&, digest](test::RawConnection& connection) {
    // The new file's write-back fails now, before the run's flush...
    earlyFailure = syncThroughANewDescriptor(disk.path());
    // ...and a flush opened after that failure sees none.
    lateDescriptor = syncThroughANewDescriptor(disk.path());
    return digest(connection);
  });

  const fs::path run = fs::canonical(dir.path()) / "run";
  fs::create_directories(run);
  fs::create_directory_symlink(disk.path(), run / "data");
  fs::path program = test::installProgram(run);
  test::writeConfig(run, {{"data/new", site.url("/new")}, {"later", site.url("/later")}});

  test::ProgramResult result = test::runProgram(program, faultRunOptions());

  ASSERT_NE(earlyFailure, 0) << "the image's write-back did not fail; the test proves nothing";
  EXPECT_EQ(lateDescriptor, 0) << "a descriptor opened after the failure reported it";
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(result.out, "downloaded data/new\ndownloaded later\n");
  const std::string failure = "data/new: flush to disk: syncfs " + (run / "data").string() + ": ";
  EXPECT_TRUE(result.err.starts_with("- " + failure)) << result.err;
  std::printf("%s", result.err.c_str());
  EXPECT_TRUE(result.err.ends_with("\nerror: one or more files failed\n")) << result.err;
  const std::string records = test::recordsOf(run / "sync.log");
  EXPECT_TRUE(records.starts_with("DOWNLOADED data/new\nDOWNLOADED later\nERROR " + failure))
      << records;
  EXPECT_TRUE(records.ends_with("\nERROR sync finished with failures\n")) << records;
}

}  // namespace
}  // namespace talvoro::inject
