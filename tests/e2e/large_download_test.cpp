// Downloads large enough for the direct write path, through the real
// executable: exact bytes at the buffer and alignment boundaries, and the
// failures that must leave the old target and no temporary file.
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/sequential_writer.h"
#include "support/digest.h"
#include "support/http_server.h"
#include "support/program.h"
#include "support/raw_server.h"
#include "support/run_files.h"
#include "support/temp_dir.h"
#include "support/text_shape.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using test::digestOf;
using test::readFile;
using test::writeFile;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kLarge = kDirectWriteThreshold;

std::string patterned(std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    data[i] = static_cast<char>((i * 131 + i / 4096 * 7 + seed) & 0xFF);
  }
  return data;
}

// Publishes bodies (with Content-Length) and their digests on a loopback server.
class Site {
 public:
  Site() {
    server_.server().Get(".*", [this](const httplib::Request& request, httplib::Response& reply) {
      std::lock_guard lock(mutex_);
      auto found = files_.find(request.path);
      if (found == files_.end()) {
        reply.status = 404;
        return;
      }
      reply.set_content(*found->second, "application/octet-stream");
    });
    server_.start();
  }

  void publish(const std::string& path, std::string body, std::string digest = {}) {
    if (digest.empty()) digest = digestOf(body);
    std::lock_guard lock(mutex_);
    files_[path + ".sha256"] = std::make_shared<const std::string>(digest + "\n");
    files_[path] = std::make_shared<const std::string>(std::move(body));
  }

  std::string url(const std::string& path) const { return server_.url(path); }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const std::string>> files_;
  test::HttpServer server_;  // last: stops before what it uses goes away
};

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
    site.publish("/" + name, patterned(size, static_cast<unsigned>(size)));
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
    EXPECT_TRUE(readFile(target) == patterned(size, static_cast<unsigned>(size)));
  }
  EXPECT_EQ(test::tempFilesIn(dir_ / "out"), std::vector<std::string>{});
}

TEST_F(LargeDownload, MismatchAndABodyCutOffMidBufferLeaveTheOldTarget) {
  const std::string body = patterned(kLarge + 2 * kMiB, 3);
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

// A small file system of the test's own, mounted over a directory: a tmpfs,
// or ext4 in an image file on a loop device (as a disk of its own would be).
// `skipReason()` says why it could not be mounted, when it could not.
class SmallDisk {
 public:
  SmallDisk(DiskKind kind, const fs::path& at, std::size_t bytes) : at_(at) {
    fs::create_directories(at);
    if (kind == DiskKind::tmpfs) {
      const std::string options = "size=" + std::to_string(bytes);
      if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        skipReason_ = "cannot mount a tmpfs here";
      }
    } else {
      const fs::path image = at.string() + ".img";
      writeFile(image, "");
      fs::resize_file(image, bytes);
      if (std::system(("mkfs.ext4 -q -F " + image.string() + " >/dev/null 2>&1").c_str()) != 0) {
        skipReason_ = "mkfs.ext4 cannot make a file system here";
      } else if (std::system(
                     ("mount -o loop " + image.string() + " " + at.string() + " >/dev/null 2>&1")
                         .c_str()) != 0) {
        skipReason_ = "cannot mount an image on a loop device here";
      }
    }
  }
  ~SmallDisk() {
    if (skipReason_.empty()) ::umount2(at_.c_str(), MNT_DETACH);  // frees the loop device too
  }
  const std::string& skipReason() const { return skipReason_; }

 private:
  fs::path at_;
  std::string skipReason_;
};

// The body's announced length is reserved before a byte of it is written:
// the entry fails at once, in that reservation, where the platform makes one.
class FullDisk : public LargeDownload, public ::testing::WithParamInterface<DiskKind> {};

TEST_P(FullDisk, FailsTheEntryAndTheNextOneIsDone) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  SmallDisk disk(GetParam(), dir_ / "disk", 8 * kMiB);
  if (!disk.skipReason().empty()) GTEST_SKIP() << disk.skipReason();
  Site site;
  site.publish("/big", patterned(kLarge + kMiB, 5));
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
