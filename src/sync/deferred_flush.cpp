#include "sync/deferred_flush.h"

#include <utility>

namespace talvoro {

void DeferredFlush::beginEntry(std::string entryPath) { entry_ = std::move(entryPath); }

bool DeferredFlush::watch(const std::string& directory) {
  if (watched_.contains(directory)) return true;
  auto id = fileSystemIdOf(directory);
  if (!id) return false;
  if (!fileSystems_.contains(*id)) {
    auto flush = FileSystemFlush::open(directory);
    if (!flush) return false;
    fileSystems_.emplace(*id, Held{std::move(*flush), {}});
  }
  watched_[directory] = *id;
  return true;
}

void DeferredFlush::add(const std::string& directory) {
  fileSystems_.at(watched_.at(directory)).entries.emplace_back(added_++, entry_);
}

std::vector<FlushFailure> DeferredFlush::flushAll() {
  std::map<std::size_t, FlushFailure> failures;  // by when the file was added
  for (auto& [id, held] : fileSystems_) {
    if (held.entries.empty()) continue;
    if (Status error = held.flush.sync()) {
      for (const auto& [added, entry] : held.entries) {
        failures.emplace(added, FlushFailure{entry, Error::wrap("flush to disk", *error)});
      }
    }
  }
  fileSystems_.clear();
  watched_.clear();
  std::vector<FlushFailure> ordered;
  for (auto& [added, failure] : failures) ordered.push_back(std::move(failure));
  return ordered;
}

}  // namespace talvoro
