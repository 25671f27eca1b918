#include "support/program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace talvoro::test {

namespace {

constexpr const char* kWine = "/usr/lib/wine/wine64";

const char* windowsProgram() {
  const char* exe = std::getenv("TALVORO_TEST_WINDOWS_EXE");
  return exe != nullptr && *exe != '\0' ? exe : nullptr;
}

}  // namespace

bool testingWindowsProgram() { return windowsProgram() != nullptr; }

std::filesystem::path installProgram(const std::filesystem::path& dir) {
  const char* windows = windowsProgram();
  std::filesystem::path target = dir / (windows != nullptr ? "talvoro.exe" : "talvoro");
  std::filesystem::copy_file(windows != nullptr ? windows : TALVORO_EXE, target,
                             std::filesystem::copy_options::overwrite_existing);
  return target;
}

std::string programPath(const std::filesystem::path& path) {
  if (!testingWindowsProgram()) return path.string();
  std::string shown = "Z:" + std::filesystem::absolute(path).lexically_normal().string();
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown;
}

StartedProgram startProgram(const std::filesystem::path& executable, const RunOptions& options) {
  // Looked up before the fork: getpwnam is not safe in the child.
  std::optional<std::pair<uid_t, gid_t>> identity;
  if (!options.user.empty()) {
    const passwd* entry = ::getpwnam(options.user.c_str());
    if (entry == nullptr) throw std::runtime_error("unknown user " + options.user);
    identity.emplace(entry->pw_uid, entry->pw_gid);
  }
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::string workingDirectory = options.workingDirectory.empty()
                                     ? executable.parent_path().string()
                                     : options.workingDirectory.string();
  // A clean environment keeps the caller's proxies and locale out of the run.
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "TZ=UTC"};
  const bool wine = testingWindowsProgram();
  if (wine) {
    // Wine's own settings, from the session scripts/wine-run set up.
    for (const char* name : {"HOME", "WINEPREFIX", "WINEDLLOVERRIDES"}) {
      if (const char* value = std::getenv(name))
        environment.push_back(std::string(name) + "=" + value);
    }
    environment.push_back("WINEDEBUG=-all");
  }
  for (const std::string& entry : options.extraEnvironment) environment.push_back(entry);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // The command line, built before the fork: the child may not allocate.
  std::vector<std::string> command = options.wrapper;
  if (wine) command.push_back(kWine);
  command.push_back(executable.string());
  std::vector<char*> argv;
  for (std::string& argument : command) argv.push_back(argument.data());
  argv.push_back(nullptr);

  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls from here on: the test has threads.
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    for (auto [fd, file] : {std::pair{1, &options.stdoutFile}, std::pair{2, &options.stderrFile}}) {
      if (file->empty()) continue;
      int opened = ::open(file->c_str(), O_WRONLY);
      if (opened < 0 || ::dup2(opened, fd) < 0) ::_exit(124);
      ::close(opened);
    }
    for (int fd : options.closedDescriptors) ::close(fd);
    // Ignored signals would stay ignored across execve, blocked ones blocked.
    for (int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.fileSizeLimit) {
      rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    }
    if (identity) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(identity->second) != 0 ||
          ::setuid(identity->first) != 0) {
        ::_exit(125);
      }
    }
    if (::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (options.outputReadersGone) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    outPipe[0] = errPipe[0] = -1;
  }
  return StartedProgram(pid, outPipe[0], errPipe[0], start + options.limit);
}

StartedProgram::StartedProgram(pid_t pid, int outFd, int errFd,
                               std::chrono::steady_clock::time_point deadline)
    : pid_(pid), outFd_(outFd), errFd_(errFd), deadline_(deadline) {}

StartedProgram::StartedProgram(StartedProgram&& other) noexcept
    : pid_(other.pid_), outFd_(other.outFd_), errFd_(other.errFd_), deadline_(other.deadline_) {
  other.pid_ = -1;
  other.outFd_ = other.errFd_ = -1;
}

StartedProgram::~StartedProgram() {
  if (outFd_ >= 0) ::close(outFd_);
  if (errFd_ >= 0) ::close(errFd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

ProgramResult StartedProgram::wait() {
  ProgramResult result;
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = (outFd_ >= 0) + (errFd_ >= 0);
  bool killed = false;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid_, SIGKILL);
      killed = true;
      break;
    }
    int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  outFd_ = errFd_ = -1;
  int status = 0;
  rusage usage{};
  // Bounded as well when no pipe told of the end.
  for (;;) {
    pid_t done = ::wait4(pid_, &status, killed ? 0 : WNOHANG, &usage);
    if (done == pid_ || (done < 0 && errno != EINTR)) break;
    if (done == 0 && std::chrono::steady_clock::now() >= deadline_) {
      ::kill(pid_, SIGKILL);
      killed = true;
    } else if (done == 0) {
      ::usleep(5000);
    }
  }
  pid_ = -1;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (killed && result.signal == 0) result.signal = SIGKILL;
  result.maxRssKiB = usage.ru_maxrss;
  return result;
}

ProgramResult runProgram(const std::filesystem::path& executable, const RunOptions& options) {
  return startProgram(executable, options).wait();
}

std::vector<std::string> tracedEnvironment() {
#if defined(__SANITIZE_ADDRESS__)
  return {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:verify_asan_link_order=0",
          "UBSAN_OPTIONS=abort_on_error=1:print_stacktrace=1"};
#else
  return {};
#endif
}

}  // namespace talvoro::test
