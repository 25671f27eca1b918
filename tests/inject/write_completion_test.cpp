// Failed write completions: strace can fail the system call that hands the
// direct path's writes to io_uring, but not a write the kernel completes with
// an error later. The crash test's recording file system makes one: the run
// is served through it, and its Nth write answers EIO. The writes are
// counted in a run without a fault; the ones failed are each download's
// first, the direct download's first, second, middle and last (the padded
// buffer), and a record of the run log. Each run is checked against the
// rules of fault_run.h.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inject/fault_run.h"
#include "inject/mounted_run.h"

namespace talvoro::inject {
namespace {

using crash::Operation;

constexpr unsigned kMiB = 1024 * 1024;

// The entry a created file belongs to: "/sub/dir/new.N.tmp" -> "sub/dir/new".
std::string entryOf(const std::string& file) {
  std::string path = file.substr(1);
  return path.ends_with(".N.tmp") ? path.substr(0, path.size() - 6) : path;
}

struct Write {
  unsigned long long number = 0;  // 1-based among the writes served
  std::string file;               // as createdFiles() names it
  std::uint64_t offset = 0;
  std::size_t length = 0;
};

std::vector<Write> writesOf(const std::vector<Operation>& operations) {
  std::vector<std::string> files = filesOf(operations);
  std::vector<Write> writes;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const Operation& op = operations[i];
    if (op.kind != Operation::Kind::write) continue;
    writes.push_back({writes.size() + 1, files[i], op.offset, op.data.size()});
  }
  return writes;
}

class WriteCompletionFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string problem = recordingMountProblem();
    if (!problem.empty()) GTEST_SKIP() << problem;
  }

  // One run through the mount, and what the file system recorded.
  struct Served {
    test::ProgramResult result;
    std::vector<Operation> operations;
  };

  Served serve(MountedRun& run) {
    Served served;
    served.result = test::runProgram(run.program(), faultRunOptions());
    served.operations = run.finish();
    return served;
  }

  FaultSite site_;
};

TEST_F(WriteCompletionFaults, EachFailedWriteFailsItsEntryAlone) {
  // Whole 1 MiB buffers arrive as one write each.
  crash::MountOptions options{.maxWrite = kMiB, .refuseDirectFrom = 0, .failWriteAt = 0};
  std::vector<Write> writes;
  try {
    MountedRun reference(site_, options);
    auto served = serve(reference);
    ASSERT_EQ(served.result.exitCode, 0) << served.result.err;
    ASSERT_EQ(served.result.out, site_.expectedOut());
    writes = writesOf(served.operations);
  } catch (const crash::MountUnavailable& error) {
    GTEST_SKIP() << error.what();
  }

  std::vector<const Write*> large;
  std::map<std::string, const Write*> firstOf;
  for (const Write& write : writes) {
    if (write.file == "/large.N.tmp") large.push_back(&write);
    firstOf.try_emplace(write.file, &write);
  }
  ASSERT_GE(large.size(), 9u) << "the direct download arrived in fewer writes than buffers";
  EXPECT_EQ(large.front()->length, kMiB) << "the direct download's buffers are 1 MiB";
  EXPECT_EQ(large.back()->length % 4096, 0u) << "the last buffer is written padded";
  std::vector<const Write*> chosen = {firstOf["/sub/dir/new.N.tmp"],
                                      firstOf["/small.N.tmp"],
                                      large[0],
                                      large[1],
                                      large[large.size() / 2],
                                      large.back(),
                                      firstOf["/sync.log"]};
  int runs = 0;
  for (const Write* write : chosen) {
    ASSERT_NE(write, nullptr) << "a file the run writes was not written";
    std::string name = "write " + std::to_string(write->number) + " (" + write->file + " at " +
                       std::to_string(write->offset) + ")";
    SCOPED_TRACE(name);
    ++runs;
    options.failWriteAt = write->number;
    MountedRun run(site_, options);
    auto served = serve(run);
    std::vector<std::string> files = filesOf(served.operations);
    std::vector<std::string> failed;
    for (std::size_t i = 0; i < served.operations.size(); ++i) {
      if (served.operations[i].kind == Operation::Kind::failed) failed.push_back(files[i]);
    }
    ASSERT_EQ(failed.size(), 1u) << "the file system failed no write, or more than one";
    EXPECT_EQ(failed[0], write->file) << "the writes arrived in another order";
    const bool isLog = write->file == "/sync.log";
    Fault fault{.phase = isLog ? "" : entryOf(write->file),
                .mustFail = !isLog,
                .logWriteFailed = isLog,
                .stdoutWriteFailed = false,
                .removalFailed = false,
                .systemMessage = "Input/output error"};
    for (const std::string& violation : violationsOf(site_, fault, served.result, run.backing())) {
      ADD_FAILURE() << violation << "\n  standard output:\n"
                    << served.result.out << "  standard error:\n"
                    << served.result.err;
    }
    std::printf("%-44s %s\n", name.c_str(), failureLines(served.result).c_str());
  }
  RecordProperty("injected_runs", runs);
  std::printf("%d runs with a failed write\n", runs);
}

}  // namespace
}  // namespace talvoro::inject
