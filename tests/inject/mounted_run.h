// The fault run laid out in a backing directory and started from the crash
// test's recording file system mounted over it, which can fail a chosen write
// (crash/recording_fs.cpp). Unmounted on every way out.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "crash/recording.h"
#include "crash/recording_mount.h"
#include "inject/fault_run.h"
#include "support/temp_dir.h"

namespace talvoro::inject {

using crash::recordingMountProblem;

class MountedRun {
 public:
  // Lays the run out and mounts; throws crash::MountUnavailable.
  MountedRun(const FaultSite& site, const crash::MountOptions& options);

  const std::filesystem::path& backing() const { return backing_; }
  const std::filesystem::path& mountPoint() const { return mountPoint_; }
  std::filesystem::path program() const { return mountPoint_ / "talvoro"; }

  // Unmounts and reads what the file system recorded.
  std::vector<crash::Operation> finish();

 private:
  test::TempDir dir_;
  std::filesystem::path backing_, mountPoint_, log_;
  std::unique_ptr<crash::RecordingMount> mount_;
};

// For each operation, the file it acts on as it was created ("/small.N.tmp",
// temporary numbers written as N, as call_names.h names them), or empty for
// one that acts on no created file. An inode freed by a removal may be
// another file's later, so each is read at its place in the recording.
std::vector<std::string> filesOf(const std::vector<crash::Operation>& operations);

}  // namespace talvoro::inject
