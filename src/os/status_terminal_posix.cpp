// The status terminal on POSIX hosts: /dev/tty, when standard error is a tty.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "os/status_terminal.h"

namespace talvoro {
namespace {

class TtyTerminal final : public StatusTerminal {
 public:
  explicit TtyTerminal(int fd) : fd_(fd) {}
  ~TtyTerminal() override { ::close(fd_); }

  int columns() const override {
    winsize size{};
    if (::ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
  }

  void write(std::string_view bytes) override {
    // Only in the foreground: a background run writing here would be stopped
    // by SIGTTOU on a terminal set to `stty tostop`, and never go on by itself.
    if (::tcgetpgrp(fd_) != ::getpgrp()) return;
    // Blocked, SIGTTOU cannot stop the run should it be moved to the
    // background after the check: the kernel lets the write through instead.
    sigset_t ttou;
    sigset_t previous;
    ::sigemptyset(&ttou);
    ::sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &previous);
    // One try: a terminal that does not take the line at once misses one
    // redraw, and the run never waits on it.
    (void)!::write(fd_, bytes.data(), bytes.size());
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<StatusTerminal> openStatusTerminal() {
  if (::isatty(STDERR_FILENO) != 1) return nullptr;
  const int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<TtyTerminal>(fd);
}

}  // namespace talvoro
