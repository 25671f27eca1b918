// The run the fault-injection tests break, one call at a time, and what every
// broken run must still hold.
//
// Three entries, served by a loopback server, in this order:
//   - "sub/dir/new": a new target in a new directory (buffered, its flush
//     deferred to the end of the run);
//   - "small": an existing target replaced on the buffered path;
//   - "large": an existing target of 8 MiB + 4097 bytes replaced on the
//     direct path (O_DIRECT writes through io_uring, a padded last buffer
//     and a cut to size).
// The server closes its connection after the fifth request, so the large
// body comes over a second connection.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/site.h"
#include "support/temp_dir.h"

namespace talvoro::inject {

struct Target {
  std::string path;                   // as configured
  std::optional<std::string> before;  // the old content; none for a new target
  std::string published;
  std::string word;  // the outcome word of a run without faults
};

// What went wrong in one run, as the checks need to know it.
struct Fault {
  std::string phase;  // "startup", the configured path of an entry, or "end"
  // A flush, rename, truncation or write of a download failed: that entry
  // may not succeed.
  bool mustFail = false;
  bool logWriteFailed = false;     // one record may be missing
  bool stdoutWriteFailed = false;  // the phase's outcome line may be missing
  bool removalFailed = false;      // one temporary file may be left
  // When not empty, the system's message for the error made up (such as
  // "Input/output error"): a failure line of the phase's entry must name it,
  // in any letter case.
  std::string systemMessage;
};

class FaultSite {
 public:
  FaultSite();

  const std::vector<Target>& targets() const { return targets_; }
  std::vector<std::string> entryPaths() const;
  // Standard output of a run without faults.
  std::string expectedOut() const;

  // Lays out a fresh run in the empty directory `dir`: the program, sync.yaml
  // and the old targets, linked from one copy where the file system allows
  // (the program only ever renames over them). Returns the program's path.
  std::filesystem::path layOut(const std::filesystem::path& dir) const;

 private:
  std::vector<Target> targets_;
  test::Site site_;
  test::TempDir originals_;
  std::string config_;
};

// Every way in which the run that left `result` and the directory `dir`
// broke a rule, given the one `fault` made in it; empty when none.
std::vector<std::string> violationsOf(const FaultSite& site, const Fault& fault,
                                      const test::ProgramResult& result,
                                      const std::filesystem::path& dir);

// Options for a run of the program under test: the sanitizer build aborts on
// its first report (its exit status would otherwise read as a failed run),
// and leak checking, which cannot run under a tracer, is off.
test::RunOptions faultRunOptions();

// Debian's strace, which runs the program under test in these tests.
inline constexpr const char* kStrace = "/usr/bin/strace";

// Why strace cannot run a program and trace it here (ptrace may be
// forbidden), or empty when it can.
const std::string& straceProblem();

// A one-line account of a run's failure lines, for the tests' tables.
std::string failureLines(const test::ProgramResult& result);

// `text`, a table's expected message, with every "DIR" in it standing for the
// run's directory `dir`.
std::string withRunDir(std::string text, const std::filesystem::path& dir);

}  // namespace talvoro::inject
