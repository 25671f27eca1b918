// Process facts on Linux: POSIX calls, and /proc/self/exe for the executable.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "os/os_error.h"
#include "os/process.h"

namespace talvoro {

void prepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is `fd` itself, the ones below being open.
    int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      (void)::dup2(opened, fd);
      (void)::close(opened);
    }
  }
  // EPIPE and EFBIG come back from the write instead.
  (void)::signal(SIGPIPE, SIG_IGN);
  (void)::signal(SIGXFSZ, SIG_IGN);
}

Result<std::string> resolvedExecutablePath() {
  // realpath resolves /proc/self/exe (itself a link to the executable) and any
  // link left in the target's path.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath("/proc/self/exe", nullptr), &::free);
  if (!resolved) return fail(osError("realpath", "/proc/self/exe", errno));
  return std::string(resolved.get());
}

Status changeWorkingDirectory(const std::string& path) {
  if (path.find('\0') != std::string::npos) return osError("chdir", path, EINVAL);
  if (::chdir(path.c_str()) != 0) return osError("chdir", path, errno);
  return std::nullopt;
}

}  // namespace talvoro
