// Durability for downloads that replaced nothing.
//
// A replaced target is protected by flushing its replacement before the
// rename. A new target has no good copy to lose, so its flush can wait: each
// file system that receives one is held open from before the download's
// first write (a later open would miss write-back errors that arose before
// it), through the download's own temporary file, which this process can
// always open where it may create it (unlike a directory it may write but
// not read), and flushed once at the end of the run, instead of waiting on
// the disk once per file. When that flush fails, every new target it was to
// cover has failed: the file is in place but may not survive a power loss.
// Where this process cannot flush a file system whole (a Windows volume
// without administrator rights), a new file there is flushed itself before
// its rename, as a replacement is.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "os/file_system.h"

namespace talvoro {

// An entry whose new file the end-of-run flush did not make durable.
struct FlushFailure {
  std::string entry;  // the entry's configured path
  Error error;        // "flush to disk: %w"
};

class DeferredFlush {
 public:
  // Names the entry whose new files add() records from now on.
  void beginEntry(std::string entryPath);
  // Holds the file system of `file`, a download's temporary file in
  // `directory`, for the flush, if it is not held yet; call after creating
  // the file and before writing to it. Returns the file system, which add()
  // takes; nothing when it cannot be held (the file cannot be inspected, or
  // its file system cannot be opened for a flush): the download is then
  // flushed on its own. When the file is the one that holds its file system,
  // its disk space stays taken until flushAll(), unless it is emptied before
  // it is removed (sync/temp_file.h does so).
  std::optional<std::uint64_t> watch(const File& file, const std::string& directory);
  // Records that `fileSystem`, watched, now holds a new file of the current entry.
  void add(std::uint64_t fileSystem);
  // Flushes each file system holding a recorded file, once, and forgets
  // them. Returns one failure per entry on a file system whose flush failed,
  // in the order the entries came.
  std::vector<FlushFailure> flushAll();

 private:
  struct Held {
    FileSystemFlush flush;
    std::vector<std::pair<std::size_t, std::string>> entries;  // added when, and which
  };
  std::map<std::uint64_t, Held> fileSystems_;  // by the file system's identifier
  std::string entry_;
  std::size_t added_ = 0;
};

}  // namespace talvoro
