#include "os/sequential_writer.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "os/direct_writer.h"
#include "os/file_system.h"
#include "support/result_assertions.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace talvoro {
namespace {

using test::kMiB;
using test::patternedBytes;

// Appends `data` in uneven pieces, as a network body arrives, then finishes.
Status writeAll(SequentialWriter& writer, const std::string& data) {
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t piece = std::min<std::size_t>(16384 + 7 * (at % 5), data.size() - at);
    if (Status error = writer.append(std::string_view(data).substr(at, piece))) return error;
    at += piece;
  }
  return writer.finish();
}

using MakeWriter = std::function<std::unique_ptr<SequentialWriter>(File&, std::size_t)>;

// Sizes around the alignment and the direct path's 1 MiB buffers.
const std::size_t kSizes[] = {0,    1,        4095,     4096,         4097,          kMiB - 1,
                              kMiB, kMiB + 1, 4 * kMiB, 4 * kMiB + 1, 9 * kMiB + 123};

TEST(SequentialWriter, EveryPathWritesExactlyTheAppendedBytes) {
  const struct Path {
    const char* name;
    MakeWriter make;
  } paths[] = {
      {"buffered", [](File& file, std::size_t) { return makeBufferedWriter(file); }},
      {"direct", [](File& file, std::size_t) { return makeDirectWriter(file); }},
      {"automatic", [](File& file, std::size_t size) { return makeSequentialWriter(file, size); }},
  };
  test::TempDir dir;
  for (const Path& path : paths) {
    for (std::size_t size : kSizes) {
      SCOPED_TRACE(std::string(path.name) + ", " + std::to_string(size) + " bytes");
      const std::string target = (dir / (std::string(path.name) + std::to_string(size))).string();
      auto file = createExclusive(target);
      ASSERT_OK(file);
      auto writer = path.make(*file, size);
      ASSERT_NE(writer, nullptr) << "this file system takes direct I/O through io_uring";
      const std::string data = patternedBytes(size);
      Status error = writeAll(*writer, data);
      ASSERT_OK(error);
      EXPECT_EQ(writer->direct(),
                std::string(path.name) == "direct" ||
                    (std::string(path.name) == "automatic" && size >= kDirectWriteThreshold));
      writer.reset();
      ASSERT_FALSE(file->close());
      EXPECT_EQ(std::filesystem::file_size(target), size);
      EXPECT_TRUE(test::readFile(target) == data) << "content differs";
    }
  }
}

// What the kernel refuses in the child process.
enum class Refused {
  ioUring,   // io_uring_setup fails with ENOSYS: a kernel or container without it
  directIo,  // fcntl(F_SETFL, O_DIRECT) fails with EINVAL: a file system without it
};

// Installs a seccomp filter in this process that refuses `what`.
void refuse(Refused what) {
  constexpr unsigned kNoSyscall = 0xFFFFFFFFu;
  const unsigned uringTarget = what == Refused::ioUring ? __NR_io_uring_setup : kNoSyscall;
  const unsigned fcntlTarget = what == Refused::directIo ? __NR_fcntl : kNoSyscall;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uringTarget, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, fcntlTarget, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_SETFL, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_DIRECT, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::_Exit(3);
  }
}

// In a child process with direct writes refused the kernel's way: a large
// file falls back to the buffered path silently and loses nothing.
void writeLargeFileWith(Refused what, const std::string& target) {
  refuse(what);
  auto file = createExclusive(target);
  if (!file) std::_Exit(4);
  const std::string data = patternedBytes(kDirectWriteThreshold + 12345);
  auto writer = makeSequentialWriter(*file, data.size());
  if (writer->direct()) std::_Exit(5);
  if (writeAll(*writer, data)) std::_Exit(6);
  writer.reset();
  if (file->close() || test::readFile(target) != data) std::_Exit(7);
  std::_Exit(0);
}

TEST(SequentialWriterDeathTest, FallsBackWhenIoUringOrDirectIoIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir dir;
  EXPECT_EXIT(writeLargeFileWith(Refused::ioUring, (dir / "no-uring").string()),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(writeLargeFileWith(Refused::directIo, (dir / "no-direct").string()),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace talvoro
