// A write-back that fails on a real device before the end-of-run flush. A new
// target goes to an ext4 image whose loop device writes into a tmpfs too
// small for it; while the run waits for its next entry's checksum, the
// server's handler flushes that file system itself, so the write-back fails
// then, before the run's own flush. syncfs reports only the write-back errors
// that arose after its descriptor was opened: the run's flush, opened before
// the file's first write, must report it, and a descriptor opened after the
// failure (as the run once opened its flush, at its end) reports nothing.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "inject/fault_run.h"
#include "support/digest.h"
#include "support/http_server.h"
#include "support/program.h"
#include "support/run_files.h"
#include "support/temp_dir.h"

namespace talvoro::inject {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1024 * 1024;

// An ext4 file system in a sparse 64 MiB image on a 4 MiB tmpfs, mounted
// through a loop device: metadata fits, a few MiB of data do not. Unmounted
// (the loop device freed) when it goes away.
class FailingDisk {
 public:
  explicit FailingDisk(const fs::path& dir) : backing_(dir / "backing"), mounted_(dir / "disk") {
    fs::create_directories(backing_);
    fs::create_directories(mounted_);
    if (::mount("tmpfs", backing_.c_str(), "tmpfs", 0, "size=4m") != 0) {
      problem_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
      return;
    }
    backingMounted_ = true;
    const fs::path image = backing_ / "image";
    test::writeFile(image, "");
    fs::resize_file(image, 64 * kMiB);
    if (std::system(("mkfs.ext4 -q -F " + image.string() + " >/dev/null 2>&1").c_str()) != 0) {
      problem_ = "mkfs.ext4 cannot make a file system here";
    } else if (std::system(("mount -o loop " + image.string() + " " + mounted_.string() +
                            " >/dev/null 2>&1")
                               .c_str()) != 0) {
      problem_ = "cannot mount an image on a loop device here";
    } else {
      imageMounted_ = true;
    }
  }
  FailingDisk(const FailingDisk&) = delete;
  FailingDisk& operator=(const FailingDisk&) = delete;
  ~FailingDisk() {
    if (imageMounted_) ::umount2(mounted_.c_str(), MNT_DETACH);  // frees the loop device too
    if (backingMounted_) ::umount2(backing_.c_str(), MNT_DETACH);
  }

  const std::string& problem() const { return problem_; }
  const fs::path& path() const { return mounted_; }

 private:
  fs::path backing_, mounted_;
  bool backingMounted_ = false, imageMounted_ = false;
  std::string problem_;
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
  test::HttpServer server;
  auto serve = [&server](const std::string& path, const std::string& content) {
    server.server().Get(path, [content](const httplib::Request&, httplib::Response& response) {
      response.set_content(content, "application/octet-stream");
    });
  };
  serve("/new", body);
  serve("/new.sha256", test::digestOf(body) + "\n");
  serve("/later", "later\n");
  server.server().Get("/later.sha256", [&](const httplib::Request&, httplib::Response& response) {
    // The new file's write-back fails now, before the run's flush...
    earlyFailure = syncThroughANewDescriptor(disk.path());
    // ...and a flush opened after that failure sees none.
    lateDescriptor = syncThroughANewDescriptor(disk.path());
    response.set_content(test::digestOf("later\n") + "\n", "text/plain");
  });
  server.start();

  const fs::path run = fs::canonical(dir.path()) / "run";
  fs::create_directories(run);
  fs::create_directory_symlink(disk.path(), run / "data");
  fs::path program = test::installProgram(run);
  test::writeConfig(run, {{"data/new", server.url("/new")}, {"later", server.url("/later")}});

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
