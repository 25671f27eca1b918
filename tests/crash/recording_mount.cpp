#include "crash/recording_mount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace talvoro::crash {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool isMountPoint(const fs::path& path) {
  struct stat self {
  }, parent{};
  if (::stat(path.c_str(), &self) != 0 || ::stat(path.parent_path().c_str(), &parent) != 0) {
    return false;
  }
  return self.st_dev != parent.st_dev;
}

// Waits up to `limit` for `pid` to end; true when it did (and was reaped).
bool awaitExit(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

std::string messagesOf(const fs::path& file) {
  try {
    return test::readFile(file);
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace

std::string recordingMountProblem() {
#ifndef CRASH_RECORDING_FS
  return "built without libfuse3 (scripts/setup installs fuse3 and libfuse3-dev)";
#else
  int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::string("FUSE is unavailable: /dev/fuse: ") + std::strerror(errno);
  ::close(fd);
  return "";
#endif
}

RecordingMount::RecordingMount(const fs::path& daemon, const fs::path& backing,
                               const fs::path& mountPoint, const fs::path& log,
                               const MountOptions& options)
    : mountPoint_(mountPoint), messages_(log.string() + ".stderr") {
  std::vector<std::string> args = {daemon.string(), "--max-write",
                                   std::to_string(options.maxWrite)};
  if (options.refuseDirectFrom != 0) {
    args.insert(args.end(), {"--refuse-direct-from", std::to_string(options.refuseDirectFrom)});
  }
  if (options.failWriteAt != 0) {
    args.insert(args.end(), {"--fail-write-at", std::to_string(options.failWriteAt)});
  }
  args.insert(args.end(), {backing.string(), log.string(), mountPoint.string()});
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string messages = messages_.string();
  pid_t parent = ::getpid();
  daemon_ = ::fork();
  if (daemon_ < 0) throw std::runtime_error("fork failed");
  if (daemon_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);  // the parent is gone already
    int err = ::open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) {
      ::dup2(err, 1);
      ::dup2(err, 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!isMountPoint(mountPoint_)) {
    int status = 0;
    if (::waitpid(daemon_, &status, WNOHANG) == daemon_) {
      daemon_ = -1;
      throw MountUnavailable("the FUSE daemon ended without mounting: " + messagesOf(messages_));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      unmount();
      throw MountUnavailable("the FUSE mount did not come up within 10 s: " +
                             messagesOf(messages_));
    }
    std::this_thread::sleep_for(10ms);
  }
}

RecordingMount::~RecordingMount() { unmount(); }

void RecordingMount::unmount() {
  if (daemon_ < 0) return;
  if (isMountPoint(mountPoint_) && ::umount2(mountPoint_.c_str(), 0) != 0) {
    if (::umount2(mountPoint_.c_str(), MNT_DETACH) != 0) {
      // Not root: the set-user-ID helper of fuse3 may unmount what it mounted.
      std::string command = "fusermount3 -u -z '" + mountPoint_.string() + "' 2>/dev/null";
      (void)std::system(command.c_str());
    }
  }
  if (!awaitExit(daemon_, 10s)) {
    ::kill(daemon_, SIGKILL);
    awaitExit(daemon_, 10s);
  }
  daemon_ = -1;
}

}  // namespace talvoro::crash
