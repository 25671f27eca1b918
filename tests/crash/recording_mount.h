// The recording file system (recording_fs.cpp) mounted for the lifetime of
// the object, and unmounted on every way out: by unmount() or the destructor,
// and, should the test process die first, by the daemon itself, which gets
// SIGTERM when its parent goes away and unmounts on that signal.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace talvoro::crash {

// Why no recording file system can be mounted here (a build without
// libfuse3, no usable /dev/fuse), or empty when one can.
std::string recordingMountProblem();

// The mount did not come up: no FUSE here, or not allowed. what() says why.
class MountUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How the file system serves writes (recording_fs.cpp tells more).
struct MountOptions {
  unsigned maxWrite = 32 * 1024;            // the largest write it takes in one piece
  unsigned long long refuseDirectFrom = 0;  // refuse direct writes from this one on; 0: never
  unsigned long long failWriteAt = 0;       // fail this write, whatever its kind, with EIO; 0: none
};

class RecordingMount {
 public:
  // Starts `daemon` serving `backing` at `mountPoint` (an empty directory),
  // recording into `log`, and waits up to 10 s until the mount is up.
  RecordingMount(const std::filesystem::path& daemon, const std::filesystem::path& backing,
                 const std::filesystem::path& mountPoint, const std::filesystem::path& log,
                 const MountOptions& options = {});
  RecordingMount(const RecordingMount&) = delete;
  RecordingMount& operator=(const RecordingMount&) = delete;
  ~RecordingMount();

  // Unmounts and waits (bounded) for the daemon to end; the log is complete
  // afterwards. Idempotent.
  void unmount();

 private:
  std::filesystem::path mountPoint_;
  std::filesystem::path messages_;  // the daemon's standard error
  pid_t daemon_ = -1;
};

}  // namespace talvoro::crash
