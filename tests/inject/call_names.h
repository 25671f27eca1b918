// Names for the system calls of one run, stable from run to run: the call's
// class (its system call), what it acts on (its role) and its ordinal among
// the calls of that class and role, such as "fsync small.N.tmp #1".
//
// Roles, by what the call acts on:
//   - a path under the run's directory, relative to it ("." for the
//     directory itself), a temporary file's number written as N
//     ("sub/dir/new.N.tmp"); a path elsewhere as "outside:PATH";
//   - "stdin", "stdout", "stderr" for descriptors 0 to 2;
//   - "connection K" for the Kth socket of the run (socket, connect, close);
//     "request /PATH" for a send of a request line; "reply to /PATH" for a
//     read from a connection after that request; "peek connection K" for a
//     read that only peeks;
//   - "io_uring" for the ring itself, "io_uring submit" and "io_uring wait"
//     for io_uring_enter handing writes to the kernel or waiting for them.
// A call is also placed in the phase of the run it belongs to: "startup"
// before the run's first socket, then each entry's configured path in turn
// (an entry's phase ends with its line on standard output or error), then
// "end" (the end-of-run flush, the summary record).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "inject/strace_log.h"

namespace talvoro::inject {

struct NamedCall {
  TracedCall call;
  std::string role;
  int ordinal = 0;        // 1-based among the calls of this class and role after the log opened
  int straceOrdinal = 0;  // 1-based among every call of this class by its process: strace's when=
  std::string phase;
  bool afterLogOpen = false;  // made after sync.log was opened

  const std::string& syscall() const { return call.name; }
  // "fsync small.N.tmp #1"
  std::string name() const;
  // "fsync small.N.tmp"
  std::string classAndRole() const;
};

// Names every call of a run whose directory is `runDir` (as the program
// sees it, links resolved) and whose entries have the configured paths
// `entryPaths`, in the order strace wrote them.
std::vector<NamedCall> nameCalls(const std::vector<TracedCall>& calls,
                                 const std::filesystem::path& runDir,
                                 const std::vector<std::string>& entryPaths);

}  // namespace talvoro::inject
