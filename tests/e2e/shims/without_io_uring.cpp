// Runs a program with io_uring refused, as a container's default seccomp
// profile or kernel.io_uring_disabled refuses it: every io_uring call fails
// with EPERM, everything else is allowed.
//
//   e2e_without_io_uring PROGRAM [ARG...]
//
// The filter is built with libseccomp and survives the exec; a filter that
// cannot be loaded ends the run with status 127 and a message, so that a test
// never passes by running the program unfiltered.
#include <seccomp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: e2e_without_io_uring PROGRAM [ARG...]\n");
    return 127;
  }
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (filter == nullptr) {
    std::fprintf(stderr, "e2e_without_io_uring: seccomp_init failed\n");
    return 127;
  }
  for (int call :
       {SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register)}) {
    if (int error = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 0); error != 0) {
      std::fprintf(stderr, "e2e_without_io_uring: seccomp_rule_add: %s\n", std::strerror(-error));
      return 127;
    }
  }
  if (int error = seccomp_load(filter); error != 0) {
    std::fprintf(stderr, "e2e_without_io_uring: seccomp_load: %s\n", std::strerror(-error));
    return 127;
  }
  seccomp_release(filter);
  ::execv(argv[1], argv + 1);
  std::fprintf(stderr, "e2e_without_io_uring: exec %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
