// Runs the real talvoro executable: a copy placed in a directory (the way
// users install it), started with a chosen working directory and environment,
// its output captured and its run bounded in time.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace talvoro::test {

struct ProgramResult {
  int exitCode = -1;     // -1 when killed by a signal
  int signal = 0;        // the signal that ended it, 0 otherwise
  std::string out;       // standard output
  std::string err;       // standard error
};

// Copies the built executable into `dir` as "talvoro" and returns its path.
std::filesystem::path installProgram(const std::filesystem::path& dir);

struct RunOptions {
  std::filesystem::path workingDirectory;  // empty: the executable's directory
  std::vector<std::string> extraEnvironment;  // "NAME=value" added to a clean environment
  std::chrono::seconds limit{60};             // killed with SIGKILL past this
};

// Starts `executable` and waits for it.
ProgramResult runProgram(const std::filesystem::path& executable, const RunOptions& options = {});

}  // namespace talvoro::test
