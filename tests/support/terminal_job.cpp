#include "support/terminal_job.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace talvoro::test {
namespace {

// What the shell process tells the test through its pipe: how the job ended.
struct Report {
  int end;
  int code;
};

std::int64_t nowMillis() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// What the shell needs, all of it prepared before the fork.
struct ShellPlan {
  const char* terminalName;
  bool tostop;
  int outFd;
  int reportFd;
  const char* program;
  char* const* envp;
  std::int64_t limitMillis;
  std::int64_t foregroundMillis;  // < 0: the job starts in the background
};

[[noreturn]] void report(int reportFd, TerminalJobResult::End end, int code) {
  const Report report{static_cast<int>(end), code};
  (void)!::write(reportFd, &report, sizeof report);
  ::_exit(0);
}

// Waits up to `untilMillis` (CLOCK_MONOTONIC) for the job to change state.
// Returns true with `status` set when it did.
bool waitForJob(pid_t job, std::int64_t untilMillis, int& status) {
  for (;;) {
    const pid_t done = ::waitpid(job, &status, WUNTRACED | WNOHANG);
    if (done == job) return true;
    if (nowMillis() >= untilMillis) return false;
    const timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

// Reports how the job ended, stopping a stopped one for good.
[[noreturn]] void reportEnd(int reportFd, pid_t job, int status) {
  if (WIFSTOPPED(status)) {
    const int signal = WSTOPSIG(status);
    ::kill(job, SIGKILL);
    ::waitpid(job, &status, 0);
    report(reportFd, TerminalJobResult::End::stopped, signal);
  }
  if (WIFEXITED(status)) report(reportFd, TerminalJobResult::End::exited, WEXITSTATUS(status));
  report(reportFd, TerminalJobResult::End::killedBySignal, WTERMSIG(status));
}

// The shell: only async-signal-safe calls (the test has threads). Never returns.
[[noreturn]] void runShell(const ShellPlan& plan) {
  auto fail = [&plan](int step) {
    report(plan.reportFd, TerminalJobResult::End::notStarted, step);
  };
  // As a shell with job control: it hands the terminal over and takes it back.
  ::signal(SIGTTOU, SIG_IGN);
  if (::setsid() < 0) fail(1);
  // The session leader's first terminal becomes its controlling terminal,
  // with the leader's group in the foreground.
  const int terminal = ::open(plan.terminalName, O_RDWR | O_CLOEXEC);
  if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) fail(2);
  termios settings{};
  if (::tcgetattr(terminal, &settings) != 0) fail(3);
  if (plan.tostop) {
    settings.c_lflag |= TOSTOP;
  } else {
    settings.c_lflag &= ~static_cast<tcflag_t>(TOSTOP);
  }
  if (::tcsetattr(terminal, TCSANOW, &settings) != 0) fail(4);
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devNull < 0) fail(5);
  const bool foreground = plan.foregroundMillis >= 0;

  const pid_t job = ::fork();
  if (job < 0) fail(6);
  if (job == 0) {
    ::setpgid(0, 0);  // a group of its own
    if (foreground) ::tcsetpgrp(terminal, ::getpgrp());
    if (::dup2(devNull, 0) < 0 || ::dup2(plan.outFd, 1) < 0 || ::dup2(terminal, 2) < 0) {
      ::_exit(126);
    }
    for (int signal : {SIGTTOU, SIGTTIN, SIGTSTP, SIGPIPE, SIGINT, SIGTERM, SIGHUP}) {
      ::signal(signal, SIG_DFL);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    char* argv[] = {const_cast<char*>(plan.program), nullptr};
    ::execve(plan.program, argv, plan.envp);
    ::_exit(127);
  }
  // As a shell does too, so that no order of the two matters.
  ::setpgid(job, job);
  if (foreground) ::tcsetpgrp(terminal, job);

  const std::int64_t deadline = nowMillis() + plan.limitMillis;
  int status = 0;
  if (foreground) {
    if (waitForJob(job, nowMillis() + plan.foregroundMillis, status)) {
      reportEnd(plan.reportFd, job, status);
    }
    // Ctrl-Z, then `bg`: stopped, the terminal taken back, continued.
    ::kill(job, SIGTSTP);
    if (!waitForJob(job, deadline, status)) fail(7);
    if (!WIFSTOPPED(status) || WSTOPSIG(status) != SIGTSTP) reportEnd(plan.reportFd, job, status);
    if (::tcsetpgrp(terminal, ::getpgrp()) != 0) fail(8);
    ::kill(job, SIGCONT);
  }
  if (waitForJob(job, deadline, status)) reportEnd(plan.reportFd, job, status);
  ::kill(job, SIGKILL);
  ::waitpid(job, &status, 0);
  report(plan.reportFd, TerminalJobResult::End::outOfTime, 0);
}

}  // namespace

std::string describe(const TerminalJobResult& result) {
  const std::string code = std::to_string(result.code);
  switch (result.end) {
    case TerminalJobResult::End::exited:
      return "exited " + code;
    case TerminalJobResult::End::stopped:
      return "stopped by signal " + code;
    case TerminalJobResult::End::killedBySignal:
      return "killed by signal " + code;
    case TerminalJobResult::End::outOfTime:
      return "out of time";
    case TerminalJobResult::End::notStarted:
      break;
  }
  return "not started (step " + code + ")";
}

TerminalJobResult runAsBackgroundJob(const std::filesystem::path& executable,
                                     const TerminalJobOptions& options) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  char name[128];
  if (::ptsname_r(master, name, sizeof name) != 0)
    throw std::runtime_error("no pseudo-terminal name");
  const std::string terminalName = name;
  const int outFd =
      ::open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int reportPipe[2];
  if (outFd < 0 || ::pipe2(reportPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot open the job's output");
  }
  // Built before the fork: the children may not allocate.
  std::string program = executable.string();
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "TZ=UTC"};
  environment.insert(environment.end(), options.extraEnvironment.begin(),
                     options.extraEnvironment.end());
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const ShellPlan plan{
      .terminalName = terminalName.c_str(),
      .tostop = options.tostop,
      .outFd = outFd,
      .reportFd = reportPipe[1],
      .program = program.c_str(),
      .envp = envp.data(),
      .limitMillis = std::chrono::duration_cast<std::chrono::milliseconds>(options.limit).count(),
      .foregroundMillis = options.foregroundFor ? options.foregroundFor->count() : -1,
  };

  const pid_t shell = ::fork();
  if (shell < 0) throw std::runtime_error("fork failed");
  if (shell == 0) runShell(plan);
  ::close(outFd);
  ::close(reportPipe[1]);

  // Reads the terminal while the job runs, so that it never fills.
  TerminalJobResult result;
  Report report{static_cast<int>(TerminalJobResult::End::notStarted), 0};
  bool reported = false;
  const auto deadline = std::chrono::steady_clock::now() + options.limit + std::chrono::seconds(10);
  while (!reported && std::chrono::steady_clock::now() < deadline) {
    pollfd fds[2] = {{master, POLLIN, 0}, {reportPipe[0], POLLIN, 0}};
    if (::poll(fds, 2, 100) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      char buffer[4096];
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got > 0) result.terminal.append(buffer, static_cast<std::size_t>(got));
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      reported = ::read(reportPipe[0], &report, sizeof report) == sizeof report;
      break;
    }
  }
  // What is still buffered in the terminal.
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    char buffer[4096];
    if (::poll(&fd, 1, 0) <= 0 || !(fd.revents & POLLIN)) break;
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    result.terminal.append(buffer, static_cast<std::size_t>(got));
  }
  if (!reported) ::kill(shell, SIGKILL);
  while (::waitpid(shell, nullptr, 0) < 0 && errno == EINTR) {
  }
  ::close(reportPipe[0]);
  ::close(master);
  result.end = static_cast<TerminalJobResult::End>(report.end);
  result.code = report.code;
  return result;
}

}  // namespace talvoro::test
