// The file system's flushes the durability policy (durability_policy.h) asks
// for, behind an interface narrow enough for a test to fake.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "os/file_system.h"

namespace talvoro {

// A file system held open for one flush of it whole (FileSystemFlush of
// os/file_system.h); let go when it goes away.
class HeldFileSystem {
 public:
  virtual ~HeldFileSystem() = default;
  // Flushes everything written to the file system since it was held.
  // Failure: "syncfs PATH: ..." (the platform's wording).
  virtual Status flush() = 0;
};

class DiskFlushes {
 public:
  virtual ~DiskFlushes() = default;
  // The file system the open `file` lies on (its identity's volume); nothing
  // when the file cannot be inspected.
  virtual std::optional<std::uint64_t> fileSystemOf(const File& file) = 0;
  // Holds the file system of `file`, a temporary file in `directory`, for a
  // flush of it whole later; nothing when it cannot be held (the reason is
  // of no use: a file there is flushed on its own).
  virtual std::unique_ptr<HeldFileSystem> hold(const File& file, const std::string& directory) = 0;
  // Flushes the open file's data to the device (File::sync).
  virtual Status flushFile(File& file) = 0;
  // Flushes a directory's entries (syncDirectory of os/file_system.h).
  virtual Result<DirectoryFlush> flushDirectory(const std::string& path) = 0;
};

// The flushes of the file system itself, through os/file_system.h.
DiskFlushes& systemDiskFlushes();

}  // namespace talvoro
