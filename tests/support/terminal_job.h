// Runs the real executable as a shell with job control runs `talvoro >out &`
// on a terminal: on a pseudo-terminal of the test's own, in a process group
// of its own that is not the terminal's foreground group (or, on request,
// that is until the job is sent to the background), with standard
// error on the terminal, standard output to a file and standard input from
// /dev/null. The terminal's TOSTOP flag can be set, as `stty tostop` does:
// a background process that writes to it is then stopped by SIGTTOU.
//
// A process of the test stands for the shell: it leads the terminal's
// session, holds its foreground, and watches the job as a shell does
// (waitpid with WUNTRACED). A job that stops (but for the shell's own
// SIGTSTP) is killed at once and reported as stopped; one still running after the limit is killed
// and reported so.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace talvoro::test {

struct TerminalJobResult {
  enum class End { exited, stopped, killedBySignal, outOfTime, notStarted };
  End end = End::notStarted;
  int code = 0;          // the exit status, or the signal that stopped or ended it
  std::string terminal;  // every byte the job wrote to the terminal
};

// "exited 0", "stopped by signal 22", "killed by signal 9", "out of time",
// "not started (step 2)": for messages and comparisons.
std::string describe(const TerminalJobResult& result);

struct TerminalJobOptions {
  bool tostop = true;
  // When set, the job starts in the foreground and is moved to the
  // background this long after, as Ctrl-Z and then `bg` move it: stopped by
  // SIGTSTP, the terminal taken back by the shell, continued by SIGCONT.
  std::optional<std::chrono::milliseconds> foregroundFor;
  std::filesystem::path stdoutFile;  // created or truncated
  // "NAME=value" added to the job's clean environment.
  std::vector<std::string> extraEnvironment;
  std::chrono::seconds limit{60};
};

TerminalJobResult runAsBackgroundJob(const std::filesystem::path& executable,
                                     const TerminalJobOptions& options);

}  // namespace talvoro::test
