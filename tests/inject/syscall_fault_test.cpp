// Every I/O system call of one run of the real executable, failed in a run of
// its own by strace (`-e inject=SYSCALL:error=ERRNO:when=N`), and the run
// checked against the rules of fault_run.h.
//
// A reference run under strace names every call made after sync.log is open
// (call_names.h): "fsync small.N.tmp #1". The names and counts of the
// deterministic calls are the table below, so a change in what the program
// calls shows as a changed test. Each chosen call is then failed with EIO,
// writes also with ENOSPC, and opens, renames and directory creations also
// with EACCES. A class and role with more than four calls is failed at its
// first, its middle and its last call. strace counts a class's
// calls from the program's start; the injected run is traced as well, and
// the call strace failed must be the one named. Calls whose number depends
// on timing (socket reads, io_uring waits) are checked to have failed in the
// same phase of the run, and are named as they happened.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inject/call_names.h"
#include "inject/fault_run.h"
#include "inject/mounted_run.h"
#include "inject/strace_log.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace talvoro::inject {
namespace {

namespace fs = std::filesystem;

// Every class a run is traced for; each injected one among them.
constexpr const char* kTracedClasses =
    "openat,read,write,pwrite64,fallocate,fsync,fdatasync,syncfs,rename,ftruncate,mkdir,unlink,"
    "fchmod,"
    "fchown,io_uring_setup,io_uring_enter,socket,connect,sendto,recvfrom,close,fcntl,newfstatat,"
    "lseek";

// Classes whose number of calls depends on timing: how the body arrives,
// whether a direct write has completed when the writer looks, and how many
// writes in flight a refusal caught.
const std::set<std::string> kDriftingClasses = {"recvfrom", "io_uring_enter", "pwrite64"};

// The calls of the run after sync.log is open, by class and role, and how
// many there are. Roles outside the run's directory (the system's TLS
// configuration, the time zone) depend on the system and are left out, as
// are the drifting classes; both are still failed. "UNIX-STREAM" is
// libcurl's own pair of sockets, by which a transfer can be woken.
const std::map<std::string, int> kExpectedCalls = {
    {"close .", 2},
    {"close UNIX-STREAM", 2},
    {"close connection 1", 1},
    {"close connection 2", 1},
    {"close io_uring", 1},
    {"close large", 1},
    {"close large.N.tmp", 1},
    {"close small", 1},
    {"close small.N.tmp", 1},
    {"close sub/dir/new", 1},
    {"close sub/dir/new.N.tmp", 1},
    {"close sync.log", 1},
    {"close sync.yaml", 1},
    {"connect connection 1", 1},
    {"connect connection 2", 1},
    {"fallocate large.N.tmp", 1},
    {"fchmod large.N.tmp", 1},
    {"fchmod small.N.tmp", 1},
    {"fchmod sub/dir/new.N.tmp", 1},
    {"fcntl UNIX-STREAM", 4},
    {"fcntl connection 1", 2},
    {"fcntl connection 2", 2},
    {"fcntl large", 2},
    {"fcntl large.N.tmp", 2},
    {"fcntl small", 2},
    {"fcntl sub/dir/new.N.tmp", 1},
    {"fcntl sync.log", 2},
    {"fcntl sync.yaml", 2},
    {"fsync .", 2},
    {"fsync large.N.tmp", 1},
    {"fsync small.N.tmp", 1},
    {"ftruncate large.N.tmp", 1},
    {"io_uring_setup io_uring", 1},
    {"mkdir sub", 1},
    {"mkdir sub/dir", 1},
    {"newfstatat .", 3},
    {"newfstatat large", 4},
    {"newfstatat large.N.tmp", 2},
    {"newfstatat small", 4},
    {"newfstatat small.N.tmp", 2},
    {"newfstatat stdout", 1},
    {"newfstatat sub", 1},
    {"newfstatat sub/dir", 1},
    {"newfstatat sub/dir/new", 3},
    {"newfstatat sub/dir/new.N.tmp", 2},
    {"newfstatat sync.log", 1},
    {"openat .", 2},
    {"openat large", 1},
    {"openat large.N.tmp", 1},
    {"openat small", 1},
    {"openat small.N.tmp", 1},
    {"openat sub/dir/new", 1},
    {"openat sub/dir/new.N.tmp", 1},
    {"openat sync.yaml", 1},
    {"read large", 10},
    {"read small", 2},
    {"read sync.yaml", 2},
    {"rename large.N.tmp", 1},
    {"rename small.N.tmp", 1},
    {"rename sub/dir/new.N.tmp", 1},
    {"sendto request /large", 1},
    {"sendto request /large.sha256", 1},
    {"sendto request /new", 1},
    {"sendto request /new.sha256", 1},
    {"sendto request /small", 1},
    {"sendto request /small.sha256", 1},
    {"socket connection 1", 1},
    {"socket connection 2", 1},
    {"syncfs sub/dir/new", 1},
    {"write small.N.tmp", 1},
    {"write stdout", 3},
    {"write sub/dir/new.N.tmp", 1},
    {"write sync.log", 4},
};

struct Injection {
  std::string syscall;
  std::string error;
  int when = 0;
};

std::string optionOf(const Injection& injection) {
  return "inject=" + injection.syscall + ":error=" + injection.error +
         ":when=" + std::to_string(injection.when);
}

// Errors each class is failed with.
std::vector<std::string> errorsFor(const std::string& syscall) {
  if (syscall == "write" || syscall == "pwrite64" || syscall == "fallocate") {
    return {"EIO", "ENOSPC"};
  }
  if (syscall == "openat" || syscall == "rename" || syscall == "mkdir") return {"EIO", "EACCES"};
  return {"EIO"};
}

// A flush, rename, truncation or write of a download, or the open of a
// directory to flush it: a run in which one fails may not report that
// entry's success. (The file system held open for the end-of-run flush is
// not among them: when it cannot be had, the new file is flushed on its
// own. Nor is a directory's open refused with EACCES: a directory this
// process may not read offers it no flush, and the file stands as renamed.)
bool mustFail(const NamedCall& call, const std::string& error) {
  static const std::set<std::string> kAlways = {"fsync",  "fdatasync", "syncfs",
                                                "rename", "ftruncate", "io_uring_enter"};
  const std::string& syscall = call.syscall();
  if (kAlways.contains(syscall)) return true;
  const bool temp = call.role.ends_with(".N.tmp");
  if ((syscall == "write" || syscall == "pwrite64" || syscall == "close") && temp) return true;
  return syscall == "openat" && error != "EACCES" && call.call.args.size() > 2 &&
         call.call.args[2].text.find("O_DIRECTORY") != std::string::npos;
}

// The system's message for an error strace is told to make up.
std::string systemMessageOf(const std::string& error) {
  static const std::map<std::string, int> kCodes = {
      {"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EACCES", EACCES}};
  return std::strerror(kCodes.at(error));
}

Fault faultOf(const NamedCall& call, const std::string& error) {
  return Fault{
      .phase = call.phase,
      .mustFail = mustFail(call, error),
      .logWriteFailed = call.syscall() == "write" && call.role == "sync.log",
      .stdoutWriteFailed = call.syscall() == "write" && call.role == "stdout",
      .removalFailed = false,
      // libcurl words a failed socket() as a connection it could not make.
      .systemMessage = call.syscall() == "socket" ? "" : systemMessageOf(error),
  };
}

// Where and how a run is made: with shims preloaded, and on the recording
// file system (mounted_run.h) instead of the test's own directory.
struct Setting {
  std::vector<std::string> preload;
  std::optional<crash::MountOptions> mount;
};

// One run under strace, its trace named, its directory kept for the checks.
struct TracedRun {
  std::unique_ptr<test::TempDir> dir;
  std::unique_ptr<MountedRun> mounted;
  fs::path files;  // where the run's files are, to check
  test::ProgramResult result;
  std::vector<NamedCall> calls;
};

class SyscallFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!straceProblem().empty()) return;
    site_ = new FaultSite;
    reference_ = new TracedRun(runTraced({}, {}));
  }

  static void TearDownTestSuite() {
    delete reference_;
    delete site_;
    reference_ = nullptr;
    site_ = nullptr;
  }

  void SetUp() override {
    if (site_ == nullptr) GTEST_SKIP() << "strace cannot trace here: " << straceProblem();
    checkReference(*reference_);
  }

  void TearDown() override {
    if (cases_ == 0) return;
    RecordProperty("injected_runs", cases_);
    std::printf("%d injected runs\n", cases_);
  }

  static void checkReference(const TracedRun& reference) {
    ASSERT_EQ(reference.result.exitCode, 0) << reference.result.err;
    ASSERT_EQ(reference.result.out, site_->expectedOut());
  }

  // The run with `injections`, traced for every class to a file beside its
  // directory. Throws crash::MountUnavailable when a mount cannot come up.
  static TracedRun runTraced(const std::vector<Injection>& injections, const Setting& setting) {
    TracedRun run;
    run.dir = std::make_unique<test::TempDir>();
    fs::path program, runDir;
    if (setting.mount) {
      run.mounted = std::make_unique<MountedRun>(*site_, *setting.mount);
      program = run.mounted->program();
      runDir = fs::canonical(run.mounted->mountPoint());
      run.files = run.mounted->backing();
    } else {
      runDir = fs::canonical(run.dir->path());
      program = site_->layOut(runDir);
      run.files = runDir;
    }
    fs::path trace =
        run.dir->path().parent_path() / (run.dir->path().filename().string() + ".strace");
    test::RunOptions options = faultRunOptions();
    options.wrapper = {kStrace,
                       "-f",
                       "--seccomp-bpf",
                       "-qq",
                       "-yy",
                       "-s",
                       "80",
                       "-o",
                       trace.string(),
                       "-e",
                       std::string("trace=") + kTracedClasses};
    for (const Injection& injection : injections) {
      options.wrapper.insert(options.wrapper.end(), {"-e", optionOf(injection)});
    }
    for (const std::string& library : setting.preload) {
      options.wrapper.insert(options.wrapper.end(), {"-E", "LD_PRELOAD=" + library});
    }
    run.result = test::runProgram(program, options);
    if (run.mounted) (void)run.mounted->finish();
    if (!fs::exists(trace)) throw std::runtime_error("strace wrote no trace: " + run.result.err);
    run.calls = nameCalls(readStraceLog(trace), runDir, site_->entryPaths());
    fs::remove(trace);
    return run;
  }

  // The calls of `reference` of `syscalls` to fail: every one of a class and
  // role with at most four, else the first, the middle one and the last;
  // those that `only` accepts, when given. Calls on pipes are left out: the
  // program opens none, and the sanitizer build's runtime probes memory by
  // writing to one of its own.
  static std::vector<const NamedCall*> chosenCalls(
      const TracedRun& reference, const std::set<std::string>& syscalls,
      const std::function<bool(const NamedCall&)>& only = nullptr) {
    std::map<std::string, std::vector<const NamedCall*>> byRole;
    for (const NamedCall& call : reference.calls) {
      if (call.afterLogOpen && syscalls.contains(call.syscall()) && call.role != "pipe" &&
          (!only || only(call))) {
        byRole[call.classAndRole()].push_back(&call);
      }
    }
    std::vector<const NamedCall*> chosen;
    for (const auto& [role, calls] : byRole) {
      std::set<std::size_t> picks;
      const std::size_t n = calls.size();
      if (n <= 4) {
        for (std::size_t i = 0; i < n; ++i) picks.insert(i);
      } else {
        picks = {0, n / 2, n - 1};
      }
      for (std::size_t i : picks) chosen.push_back(calls[i]);
    }
    return chosen;
  }

  // Fails each chosen call with each of its errors, checks every run and
  // prints what each printed.
  void failEach(const std::vector<const NamedCall*>& calls, const Setting& setting = {}) {
    for (const NamedCall* call : calls) {
      for (const std::string& error : errorsFor(call->syscall())) {
        failOne(*call, {{call->syscall(), error, call->straceOrdinal}}, faultOf(*call, error),
                error, setting);
      }
    }
  }

  void failClasses(const std::set<std::string>& syscalls,
                   const std::function<bool(const NamedCall&)>& only = nullptr) {
    failEach(chosenCalls(*reference_, syscalls, only));
  }

  // One injected run: the injection must have hit the call named (the same
  // phase, for drifting classes), and the run must keep every rule (or, for
  // the negative control, break one).
  TracedRun failOne(const NamedCall& planned, const std::vector<Injection>& injections,
                    const Fault& fault, const std::string& label, const Setting& setting = {},
                    bool expectViolations = false) {
    std::string name = planned.name() + " " + label;
    SCOPED_TRACE(name);
    ++cases_;
    TracedRun run = runTraced(injections, setting);
    std::vector<const NamedCall*> hit = injectedCalls(run);
    // A run may make fewer calls of a drifting class than the reference run:
    // then the last call it made stands in. The next run may make fewer
    // still, so the ordinal only ever goes down, to the fewest calls seen,
    // until a run reaches it.
    Injection standIn = injections.empty() ? Injection{} : injections[0];
    for (int attempt = 0; hit.empty() && kDriftingClasses.contains(planned.syscall()) &&
                          injections.size() == 1 && attempt < 8;
         ++attempt) {
      int calls = 0;
      for (const NamedCall& call : run.calls) {
        if (call.syscall() == standIn.syscall) calls = call.straceOrdinal;
      }
      if (calls == 0) break;
      standIn.when = std::min(standIn.when, calls);
      run = runTraced({standIn}, setting);
      hit = injectedCalls(run);
    }
    if (hit.size() != injections.size()) {
      ADD_FAILURE() << "strace failed " << hit.size() << " calls, not " << injections.size();
      return run;
    }
    const NamedCall& first = *hit.front();
    for (std::size_t i = 1; i < hit.size(); ++i) {
      EXPECT_EQ(hit[i]->role, first.role)
          << "failed " << hit[i]->name() << " with " << first.name();
    }
    Fault checked = fault;
    if (kDriftingClasses.contains(planned.syscall())) {
      // Another call of the class may stand at that place in this run, even
      // in another entry: the rules are those of the call that failed.
      EXPECT_EQ(first.syscall(), planned.syscall());
      checked = faultOf(first, injections[0].error);
      checked.removalFailed = fault.removalFailed;
    } else {
      EXPECT_EQ(first.name(), planned.name()) << "the run's calls differ from the reference run's";
    }
    std::vector<std::string> violations = violationsOf(*site_, checked, run.result, run.files);
    if (expectViolations) {
      EXPECT_FALSE(violations.empty()) << "the check found nothing wrong";
      for (const std::string& violation : violations) std::printf("found: %s\n", violation.c_str());
    } else {
      for (const std::string& violation : violations) {
        ADD_FAILURE() << violation << "\n  standard output:\n"
                      << run.result.out << "  standard error:\n"
                      << run.result.err;
      }
    }
    std::printf("%-44s %s\n", (first.name() + " " + label).c_str(),
                failureLines(run.result).c_str());
    return run;
  }

  static std::vector<const NamedCall*> injectedCalls(const TracedRun& run) {
    std::vector<const NamedCall*> hit;
    for (const NamedCall& call : run.calls) {
      if (call.call.injected) hit.push_back(&call);
    }
    return hit;
  }

  // The reference run's call of that name; fails the test when there is none.
  static const NamedCall* referenceCall(const std::string& name) {
    for (const NamedCall& call : reference_->calls) {
      if (call.afterLogOpen && call.name() == name) return &call;
    }
    ADD_FAILURE() << "the reference run made no call " << name;
    return nullptr;
  }

  static FaultSite* site_;
  static TracedRun* reference_;
  int cases_ = 0;
};

FaultSite* SyscallFaults::site_ = nullptr;
TracedRun* SyscallFaults::reference_ = nullptr;

TEST_F(SyscallFaults, TheRunMakesTheCallsOfTheTable) {
  std::map<std::string, int> counts;
  for (const NamedCall& call : reference_->calls) {
    if (!call.afterLogOpen || kDriftingClasses.contains(call.syscall())) continue;
    if (call.role.starts_with("outside:") || call.role == "pipe") continue;
    ++counts[call.classAndRole()];
  }
  if (std::getenv("TALVORO_PRINT_CALLS") != nullptr) {
    for (const NamedCall& call : reference_->calls) {
      std::printf("%d %-10s %-40s %s %lld %s\n", call.straceOrdinal, call.phase.c_str(),
                  call.name().c_str(), call.afterLogOpen ? "after" : "before", call.call.result,
                  call.call.error.c_str());
    }
  }
  for (const auto& [name, count] : counts) std::printf("    {\"%s\", %d},\n", name.c_str(), count);
  // Each difference on its own, so that a changed count names its call.
  std::map<std::string, std::pair<int, int>> both;
  for (const auto& [name, count] : kExpectedCalls) both[name].first = count;
  for (const auto& [name, count] : counts) both[name].second = count;
  for (const auto& [name, count] : both) {
    EXPECT_EQ(count.second, count.first) << "calls \"" << name << "\" in the reference run";
  }
  // Traced, but made only on other paths: a failed download's removal of its
  // file (RemovalsOfTemporaryFiles), the direct writer's fallback
  // (TheDirectWritersFallback). fdatasync and fchown are not made at all.
  for (const char* syscall : {"unlink", "pwrite64", "lseek", "fdatasync", "fchown"}) {
    for (const auto& [name, count] : counts) {
      EXPECT_FALSE(name.starts_with(std::string(syscall) + " ")) << name;
    }
  }
}

}  // namespace
}  // namespace talvoro::inject

namespace talvoro::inject {
namespace {

TEST_F(SyscallFaults, OpensAndCreates) { failClasses({"openat"}); }

// Of the files outside the run's directory (the TLS configuration, the time
// zone), only the first read.
TEST_F(SyscallFaults, Reads) {
  failClasses({"read"}, [](const NamedCall& call) {
    return !call.role.starts_with("outside:") || call.ordinal == 1;
  });
}

// The large download's space is reserved before its body (fallocate).
TEST_F(SyscallFaults, Writes) { failClasses({"write", "pwrite64", "fallocate"}); }

TEST_F(SyscallFaults, Flushes) { failClasses({"fsync", "fdatasync", "syncfs"}); }

// A file system that cannot flush a directory at all answers EINVAL or
// EOPNOTSUPP (ENOTSUP): the replacement is in place and the run succeeds, as on such a
// file system it must.
TEST_F(SyscallFaults, ADirectoryFlushTheFileSystemRefusesIsTakenAsItIs) {
  for (const char* name : {"fsync . #1", "fsync . #2"}) {
    const NamedCall* call = referenceCall(name);
    if (call == nullptr) continue;
    for (const char* error : {"EINVAL", "EOPNOTSUPP"}) {
      Fault fault = faultOf(*call, "EIO");
      fault.mustFail = false;
      fault.systemMessage.clear();
      TracedRun run = failOne(*call, {{"fsync", error, call->straceOrdinal}}, fault, error);
      EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
      EXPECT_EQ(run.result.out, site_->expectedOut());
    }
  }
}

TEST_F(SyscallFaults, NamesAndDirectories) { failClasses({"rename", "mkdir", "ftruncate"}); }

// A temporary file is removed only after a failure, so its removal is failed
// together with a failure of each download after its file was created. Its
// result is ignored: that file alone may be left.
TEST_F(SyscallFaults, RemovalsOfTemporaryFiles) {
  for (const char* first :
       {"write sub/dir/new.N.tmp #1", "fsync small.N.tmp #1", "ftruncate large.N.tmp #1"}) {
    const NamedCall* call = referenceCall(first);
    if (call == nullptr) continue;
    const std::string error = call->syscall() == "write" ? "ENOSPC" : "EIO";
    Fault fault = faultOf(*call, error);
    fault.removalFailed = true;
    failOne(*call, {{call->syscall(), error, call->straceOrdinal}, {"unlink", "EIO", 1}}, fault,
            error + ", then unlink of it EIO");
  }
}

// Beyond the calls that change or flush files: the status of each target,
// the flags of the files a download reads and writes (the direct path's
// O_DIRECT among them) and the closing of the files and directories it
// wrote or flushed, whose result counts for a temporary file.
TEST_F(SyscallFaults, ModesStatusAndDescriptors) {
  failClasses({"fchmod", "fchown", "newfstatat", "fcntl", "close"}, [](const NamedCall& call) {
    const std::string& role = call.role;
    const bool target = role == "sub/dir/new" || role == "small" || role == "large";
    const bool temp = role.ends_with(".N.tmp");
    const bool directory = role == "." || role == "sub" || role == "sub/dir";
    if (call.syscall() == "newfstatat") return target;
    if (call.syscall() == "fcntl") return target || temp;
    if (call.syscall() == "close") return temp || directory;
    return true;
  });
}

// The negative control: with the result of a directory's flush ignored again
// (a preloaded shim), failing the flush after each replacement's rename must
// be caught as a failure reported as success.
TEST_F(SyscallFaults, AFlushResultIgnoredAgainIsCaught) {
  for (const char* name : {"fsync . #1", "fsync . #2"}) {
    const NamedCall* call = referenceCall(name);
    if (call == nullptr) continue;
    failOne(*call, {{"fsync", "EIO", call->straceOrdinal}}, faultOf(*call, "EIO"),
            "EIO, its result ignored", {.preload = {IGNORE_DIRECTORY_FLUSH_SHIM}, .mount = {}},
            true);
  }
}

TEST_F(SyscallFaults, DirectWriteRing) { failClasses({"io_uring_setup", "io_uring_enter"}); }

TEST_F(SyscallFaults, Sockets) { failClasses({"socket", "connect", "sendto", "recvfrom"}); }

// The direct writer's fallback, which takes over when a write in flight is
// refused: its positioned rewrites, the change back to buffered writes and
// the seek behind the last byte. The run is served by the recording file
// system, refusing direct writes from the third on.
TEST_F(SyscallFaults, TheDirectWritersFallback) {
  if (std::string problem = recordingMountProblem(); !problem.empty()) GTEST_SKIP() << problem;
  const Setting refusing{.preload = {},
                         .mount = crash::MountOptions{
                             .maxWrite = 1024 * 1024, .refuseDirectFrom = 3, .failWriteAt = 0}};
  std::optional<TracedRun> reference;
  try {
    reference.emplace(runTraced({}, refusing));
  } catch (const crash::MountUnavailable& error) {
    GTEST_SKIP() << error.what();
  }
  checkReference(*reference);
  // The fallback's calls come after the first change of the file's flags.
  bool fallingBack = false;
  auto afterTheRefusal = [&fallingBack](const NamedCall& call) {
    if (call.syscall() == "fcntl" && call.role == "large.N.tmp" && call.ordinal == 3) {
      fallingBack = true;
    }
    return fallingBack && call.role == "large.N.tmp";
  };
  std::vector<const NamedCall*> calls =
      chosenCalls(*reference, {"pwrite64", "lseek", "fcntl"}, afterTheRefusal);
  ASSERT_FALSE(calls.empty()) << "the writer did not fall back";
  failEach(calls, refusing);
}

}  // namespace
}  // namespace talvoro::inject
