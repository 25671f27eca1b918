#include "inject/mounted_run.h"

#include <map>

#include "support/text_shape.h"

namespace talvoro::inject {

namespace fs = std::filesystem;

MountedRun::MountedRun(const FaultSite& site, const crash::MountOptions& options)
    : backing_(dir_ / "backing"), mountPoint_(dir_ / "mount"), log_(dir_ / "recording") {
#ifdef CRASH_RECORDING_FS
  fs::create_directories(backing_);
  fs::create_directories(mountPoint_);
  site.layOut(backing_);
  mount_ = std::make_unique<crash::RecordingMount>(CRASH_RECORDING_FS, backing_, mountPoint_, log_,
                                                   options);
#else
  (void)site;
  (void)options;
  throw crash::MountUnavailable(recordingMountProblem());
#endif
}

std::vector<crash::Operation> MountedRun::finish() {
  mount_->unmount();
  return crash::readRecording(log_);
}

std::vector<std::string> filesOf(const std::vector<crash::Operation>& operations) {
  std::map<std::uint64_t, std::string> live;
  std::vector<std::string> files;
  for (const crash::Operation& op : operations) {
    if (op.kind == crash::Operation::Kind::create) {
      live[op.inode] = test::withTempNumberAsN(op.path);
    }
    auto found = live.find(op.inode);
    files.push_back(op.inode != 0 && found != live.end() ? found->second : "");
  }
  return files;
}

}  // namespace talvoro::inject
