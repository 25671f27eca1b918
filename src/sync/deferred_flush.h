// Durability for downloads that replaced nothing.
//
// A replaced target is protected by flushing its replacement before the
// rename. A new target has no good copy to lose, so its flush can wait: the
// run records the directory here and flushes each file system once at its
// end, instead of waiting on the disk once per file. Flush failures are
// ignored, as for any best-effort flush after a completed rename.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace talvoro {

class DeferredFlush {
 public:
  // Remembers `directory`, which now holds a new file and its new name.
  void add(const std::string& directory);
  // Flushes every file system holding a remembered directory; forgets them.
  void flushAll();

 private:
  std::set<std::string> directories_;
};

}  // namespace talvoro
