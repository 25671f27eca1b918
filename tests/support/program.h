// Runs the real talvoro executable: a copy placed in a directory (the way
// users install it), started with a chosen working directory and environment,
// its output captured and its run bounded in time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace talvoro::test {

struct ProgramResult {
  int exitCode = -1;   // -1 when killed by a signal
  int signal = 0;      // the signal that ended it, 0 otherwise
  std::string out;     // standard output
  std::string err;     // standard error
  long maxRssKiB = 0;  // peak resident set size of the program (wait4's ru_maxrss)
};

// The program under test is the Linux build, unless TALVORO_TEST_WINDOWS_EXE
// names a Windows build's talvoro.exe: then that file, run through Wine
// (scripts/wine-run provides the Wine session it needs).
bool testingWindowsProgram();

// Copies the program under test into `dir` as "talvoro" (or "talvoro.exe")
// and returns its path.
std::filesystem::path installProgram(const std::filesystem::path& dir);

// A local path as the program under test shows it in messages: unchanged, or
// under Wine as a Windows path on drive Z: ("Z:\tmp\x").
std::string programPath(const std::filesystem::path& path);

// The text of the platform under test: `posix` for the Linux build, `windows`
// for the Windows one (system messages and paths differ).
inline std::string platformText(std::string posix, std::string windows) {
  return testingWindowsProgram() ? std::move(windows) : std::move(posix);
}

// Skips the current test when the program under test runs under Wine, with
// the reason shown.
#define TALVORO_SKIP_UNDER_WINE(reason)                                                       \
  do {                                                                                        \
    if (::talvoro::test::testingWindowsProgram()) GTEST_SKIP() << "under Wine: " << (reason); \
  } while (false)

struct RunOptions {
  std::filesystem::path workingDirectory;     // empty: the executable's directory
  std::vector<std::string> extraEnvironment;  // "NAME=value" added to a clean environment
  std::chrono::seconds limit{60};             // killed with SIGKILL past this
  // When set, the program runs with this RLIMIT_FSIZE in bytes (SIGXFSZ at
  // its default action, as every signal the program handles).
  std::optional<std::uint64_t> fileSizeLimit;
  // Descriptors among 0, 1 and 2 that the program starts without.
  std::vector<int> closedDescriptors;
  // When not empty, standard output or standard error is this file, opened
  // write-only (such as /dev/full), instead of a pipe to the test.
  std::string stdoutFile;
  std::string stderrFile;
  // When true, the test closes its ends of the output pipes at once: the
  // program writes into pipes without a reader, and nothing is captured.
  bool outputReadersGone = false;
  // When not empty, the program runs as this user (its uid and gid, no
  // supplementary groups). Needs root; the start throws when the user is unknown.
  std::string user;
  // When not empty, a command that starts the program (under Wine, the Wine
  // loader) as its last arguments, such as {"/usr/bin/strace", "-o", FILE}.
  // The run's limit and its signals apply to that command.
  std::vector<std::string> wrapper;
};

// The environment a program needs to run under a tracer such as strace: in
// the sanitizer build, leak checking, which cannot run under ptrace, off, and
// the first report aborting (its exit status would otherwise read as a
// failed run); nothing in other builds.
std::vector<std::string> tracedEnvironment();

// Every program starts with SIGPIPE, SIGXFSZ, SIGINT, SIGTERM and SIGHUP at
// their default actions and no signal blocked, whatever the test inherited.
//
// A program started and not yet waited for. wait() collects its output and
// status; a program never waited for is killed and reaped on destruction.
class StartedProgram {
 public:
  StartedProgram(pid_t pid, int outFd, int errFd, std::chrono::steady_clock::time_point deadline);
  StartedProgram(StartedProgram&& other) noexcept;
  StartedProgram& operator=(StartedProgram&&) = delete;
  ~StartedProgram();

  pid_t pid() const { return pid_; }
  // Reads its output to the end and waits for it, killing it with SIGKILL once
  // the run's limit has passed. Call once.
  ProgramResult wait();

 private:
  pid_t pid_;
  int outFd_;
  int errFd_;
  std::chrono::steady_clock::time_point deadline_;
};

// Starts `executable` and returns at once.
StartedProgram startProgram(const std::filesystem::path& executable,
                            const RunOptions& options = {});

// Starts `executable` and waits for it.
ProgramResult runProgram(const std::filesystem::path& executable, const RunOptions& options = {});

}  // namespace talvoro::test
