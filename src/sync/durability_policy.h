// When a downloaded file reaches the disk, decided in one place.
//
// A download tells the policy its moments: its temporary file exists and
// nothing is written to it yet (watch); the file is complete and verified,
// before its rename (beforeRename); the file is in the target's place
// (afterRename). The run tells it its end (atEndOfRun). Which flush a file
// gets at which moment is one table, kRule in durability_policy.cpp, by
// whether the file replaces a target and whether the end-of-run flush holds
// its file system; the flushes themselves go through DiskFlushes, which a
// test fakes.
//
// A file system is held from before a download's first write (a later open
// would miss write-back errors that arose before it), through the download's
// own temporary file, which this process can always open where it may create
// it (unlike a directory it may write but not read). Where a file system
// cannot be held (a Windows volume without administrator rights), or no
// run's end is to come, a file there is flushed on its own.
//
// What is reported, and when:
//  - beforeRename: a failed flush of the file, "write temp file: %w" (a write
//    the device did not keep); the target is untouched.
//  - afterRename: a failed flush of the directory, "flush to disk: %w"; the
//    target then holds the new content, which may not survive a power loss.
//    A directory that cannot be flushed at all (DirectoryFlush::refused: by
//    its file system, or by this process, which may not read it) is taken
//    as it is.
//  - atEndOfRun: each file system holding a file recorded for it is flushed
//    once; when that fails, every entry with a file recorded on it has
//    failed: "flush to disk: %w", in the order the files were recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "os/file_system.h"
#include "sync/disk_flushes.h"

namespace talvoro {

// An entry whose file the end-of-run flush did not make durable.
struct FlushFailure {
  std::string entry;  // the entry's configured path
  Error error;        // "flush to disk: %w"
};

class DurabilityPolicy {
 public:
  // Whether a run's end is to come, with its flush of each file system.
  enum class EndOfRun { comes, never };

  // Over `flushes`, which outlives the policy.
  explicit DurabilityPolicy(DiskFlushes& flushes, EndOfRun endOfRun = EndOfRun::comes);

  // One download on its way to the disk: what watch() found, then what
  // beforeRename() was told.
  struct Download {
    std::optional<std::uint64_t> fileSystem;  // held for the end of the run
    bool replacesExisting = false;
  };

  // Names the entry whose downloads the following calls are about.
  void beginEntry(std::string entryPath);
  // The download's temporary file `temp` was created in `directory` and
  // nothing is written to it yet: its file system is held for the end of
  // the run, unless it is held already. When `temp` is the file that holds
  // its file system, its disk space stays taken until atEndOfRun(), unless
  // it is emptied before it is removed (sync/temp_file.h does so).
  Download watch(const File& temp, const std::string& directory);
  // The verified file, its permissions set, is about to be closed and
  // renamed over a target (`replacesExisting`) or to a new name.
  Status beforeRename(Download& download, File& temp, bool replacesExisting);
  // The file is in place in `directory`.
  Status afterRename(const Download& download, const std::string& directory);
  // Flushes what was recorded for the end of the run, lets go of every file
  // system held, and returns one failure per entry whose file it did not
  // make durable.
  std::vector<FlushFailure> atEndOfRun();

 private:
  struct Held {
    std::unique_ptr<HeldFileSystem> flush;
    std::vector<std::pair<std::size_t, std::string>> entries;  // recorded when, and which
  };
  DiskFlushes& flushes_;
  EndOfRun endOfRun_;
  std::map<std::uint64_t, Held> fileSystems_;  // by the file system's identifier
  std::string entry_;
  std::size_t recorded_ = 0;
};

// The policy of downloads outside a run (no end of run comes): each file is
// flushed before its rename and its directory after it.
DurabilityPolicy& flushBeforeEachRename();

}  // namespace talvoro
