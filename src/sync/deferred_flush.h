// Durability for downloads that replaced nothing.
//
// A replaced target is protected by flushing its replacement before the
// rename. A new target has no good copy to lose, so its flush can wait: the
// run records the directory here and flushes each file system once at its
// end, instead of waiting on the disk once per file. Flush failures are
// ignored, as for any best-effort flush after a completed rename. Where this
// process cannot flush a file system whole (a Windows volume without
// administrator rights), a new file there is flushed itself before its rename.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace talvoro {

class DeferredFlush {
 public:
  // Whether the flush at the end can cover a new file in `directory`; asked
  // of each file system once. False when that file system cannot be told.
  bool covers(const std::string& directory);
  // Remembers `directory`, which now holds a new file and its new name.
  void add(const std::string& directory);
  // Flushes every file system holding a remembered directory; forgets them.
  void flushAll();

 private:
  std::set<std::string> directories_;
  std::map<std::uint64_t, bool> covered_;  // by file-system id
};

}  // namespace talvoro
