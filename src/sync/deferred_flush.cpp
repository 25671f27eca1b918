#include "sync/deferred_flush.h"

#include "os/file_system.h"

namespace talvoro {

bool DeferredFlush::covers(const std::string& directory) {
  auto id = fileSystemIdOf(directory);
  if (!id) return false;
  auto [entry, fresh] = covered_.try_emplace(*id, false);
  if (fresh) entry->second = canSyncFileSystemOf(directory);
  return entry->second;
}

void DeferredFlush::add(const std::string& directory) { directories_.insert(directory); }

void DeferredFlush::flushAll() {
  std::set<std::uint64_t> flushed;
  for (const std::string& directory : directories_) {
    auto id = fileSystemIdOf(directory);
    if (id && !flushed.insert(*id).second) continue;  // that file system is done
    (void)syncFileSystemOf(directory);
  }
  directories_.clear();
}

}  // namespace talvoro
