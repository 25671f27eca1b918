// Durability for downloads that replaced nothing.
//
// A replaced target is protected by flushing its replacement before the
// rename. A new target has no good copy to lose, so its flush can wait: each
// file system that receives one is held open from before the download's
// first write (a later open would miss write-back errors that arose before
// it), and flushed once at the end of the run, instead of waiting on the disk
// once per file. When that flush fails, every new target it was to cover has
// failed: the file is in place but may not survive a power loss. Where this
// process cannot flush a file system whole (a Windows volume without
// administrator rights), a new file there is flushed itself before its
// rename, as a replacement is.
#pragma once

#include <cstdint>
#include <map>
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
  // Holds the file system of `directory` open for the flush, if it is not
  // held yet; call before a download writes there. False when that cannot be
  // done (the file system cannot be identified or opened): the download is
  // then flushed on its own.
  bool watch(const std::string& directory);
  // Records that `directory`, watched, now holds a new file of the current entry.
  void add(const std::string& directory);
  // Flushes each file system holding a recorded file, once, and forgets
  // them. Returns one failure per entry on a file system whose flush failed,
  // in the order the entries came.
  std::vector<FlushFailure> flushAll();

 private:
  struct Held {
    FileSystemFlush flush;
    std::vector<std::pair<std::size_t, std::string>> entries;  // added when, and which
  };
  std::map<std::uint64_t, Held> fileSystems_;
  std::map<std::string, std::uint64_t> watched_;  // directory: its file system
  std::string entry_;
  std::size_t added_ = 0;
};

}  // namespace talvoro
