#include "sync/deferred_flush.h"

#include <utility>

namespace talvoro {

void DeferredFlush::beginEntry(std::string entryPath) { entry_ = std::move(entryPath); }

std::optional<std::uint64_t> DeferredFlush::watch(const File& file, const std::string& directory) {
  auto identity = file.identity();
  if (!identity) return std::nullopt;
  const std::uint64_t id = identity->volume;
  if (!fileSystems_.contains(id)) {
    auto flush = FileSystemFlush::open(file, directory);
    if (!flush) return std::nullopt;
    fileSystems_.emplace(id, Held{std::move(*flush), {}});
  }
  return id;
}

void DeferredFlush::add(std::uint64_t fileSystem) {
  fileSystems_.at(fileSystem).entries.emplace_back(added_++, entry_);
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
  std::vector<FlushFailure> ordered;
  for (auto& [added, failure] : failures) ordered.push_back(std::move(failure));
  return ordered;
}

}  // namespace talvoro
