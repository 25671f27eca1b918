#include "sync/local_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "os/os_error.h"
#include "support/digest.h"
#include "support/result_assertions.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

using test::digestOf;
using test::kEmptyDigest;

TEST(FileSha256, FileLargerThanTheReadBufferAndEmptyFile) {
  test::TempDir dir;
  std::string big;
  for (std::size_t i = 0; big.size() < 2 * 1024 * 1024 + 123; ++i) big += std::to_string(i);
  test::writeFile(dir / "big", big);
  test::writeFile(dir / "empty", "");

  auto bigDigest = fileDigest((dir / "big").string(), DigestAlgorithm::sha256);
  ASSERT_OK(bigDigest);
  EXPECT_EQ(*bigDigest, digestOf(big));

  auto emptyDigest = fileDigest((dir / "empty").string(), DigestAlgorithm::sha256);
  ASSERT_OK(emptyDigest);
  EXPECT_EQ(*emptyDigest, kEmptyDigest);
}

TEST(FileSha256, FailuresKeepTheFileSystemsError) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "adir");
  struct Row {
    std::string path;
    std::string message;
    bool notFound;
  } rows[] = {
      {dir.str() + "/missing", "open " + dir.str() + "/missing: No such file or directory", true},
      {dir.str() + "/no/dir", "open " + dir.str() + "/no/dir: No such file or directory", true},
      {dir.str() + "/adir", "read " + dir.str() + "/adir: Is a directory", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    auto digest = fileDigest(row.path, DigestAlgorithm::sha256);
    ASSERT_FALSE(digest);
    EXPECT_EQ(digest.error().message(), row.message);
    EXPECT_EQ(isNotFound(digest.error()), row.notFound);
  }
}

TEST(FileSha256, FilesWithoutBoundedContentAreRefusedWithoutWaiting) {
  test::TempDir dir;
  std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string zero = (dir / "zero").string();
  std::filesystem::create_symlink("/dev/zero", zero);
  // A writer that never closes: reading the FIFO would never end.
  int writer = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  struct Row {
    std::string path;
    std::string kind;
  } rows[] = {{fifo, "FIFO"}, {zero, "character device"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    auto pending = std::async(std::launch::async,
                              [&] { return fileDigest(row.path, DigestAlgorithm::sha256); });
    if (pending.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ::close(writer);  // ends the FIFO's read; /dev/zero is never in this state
      writer = -1;
      ADD_FAILURE() << "hashing waited";
    }
    auto digest = pending.get();
    ASSERT_FALSE(digest);
    EXPECT_EQ(digest.error().message(),
              "open " + row.path + ": not a regular file (" + row.kind + ")");
    EXPECT_FALSE(isNotFound(digest.error()));
  }
  if (writer >= 0) ::close(writer);
}

}  // namespace
}  // namespace talvoro
