#include "sync/durability_policy.h"

#include <algorithm>
#include <iterator>

namespace talvoro {
namespace {

// The flushes a file gets.
struct Flushes {
  bool fileBeforeRename;
  bool directoryAfterRename;
  bool fileSystemAtEnd;  // recorded after the rename, flushed at the end of the run
};

struct RuleRow {
  bool replacesExisting;
  bool held;  // the end-of-run flush holds the file's file system
  Flushes flushes;
};

// The rule. A replacement has a good copy to lose: it reaches the disk before
// its name takes the target's. A new file has none, so its flush can wait
// for the end of the run, once per file system instead of once per file;
// where its file system is not held, it is flushed as a replacement is.
// clang-format off
constexpr RuleRow kRule[] = {
    // replaces  held    file before rename  directory after  file system at end
    {true,       true,   {true,              true,            false}},
    {true,       false,  {true,              true,            false}},
    {false,      true,   {false,             false,           true}},
    {false,      false,  {true,              true,            false}},
};
// clang-format on

Flushes flushesFor(const DurabilityPolicy::Download& download) {
  const bool held = download.fileSystem.has_value();
  const auto* row = std::find_if(std::begin(kRule), std::end(kRule), [&](const RuleRow& rule) {
    return rule.replacesExisting == download.replacesExisting && rule.held == held;
  });
  return row->flushes;
}

}  // namespace

DurabilityPolicy::DurabilityPolicy(DiskFlushes& flushes, EndOfRun endOfRun)
    : flushes_(flushes), endOfRun_(endOfRun) {}

void DurabilityPolicy::beginEntry(std::string entryPath) { entry_ = std::move(entryPath); }

DurabilityPolicy::Download DurabilityPolicy::watch(const File& temp, const std::string& directory) {
  if (endOfRun_ == EndOfRun::never) return {};
  const std::optional<std::uint64_t> id = flushes_.fileSystemOf(temp);
  if (!id) return {};
  if (!fileSystems_.contains(*id)) {
    std::unique_ptr<HeldFileSystem> flush = flushes_.hold(temp, directory);
    if (!flush) return {};
    fileSystems_.emplace(*id, Held{std::move(flush), {}});
  }
  return {id, false};
}

Status DurabilityPolicy::beforeRename(Download& download, File& temp, bool replacesExisting) {
  download.replacesExisting = replacesExisting;
  if (!flushesFor(download).fileBeforeRename) return std::nullopt;
  if (Status error = flushes_.flushFile(temp)) return Error::wrap("write temp file", *error);
  return std::nullopt;
}

Status DurabilityPolicy::afterRename(const Download& download, const std::string& directory) {
  const Flushes flushes = flushesFor(download);
  if (flushes.directoryAfterRename) {
    if (auto flushed = flushes_.flushDirectory(directory); !flushed) {
      return Error::wrap("flush to disk", flushed.error());
    }
  }
  if (flushes.fileSystemAtEnd) {
    fileSystems_.at(*download.fileSystem).entries.emplace_back(recorded_++, entry_);
  }
  return std::nullopt;
}

std::vector<FlushFailure> DurabilityPolicy::atEndOfRun() {
  std::map<std::size_t, FlushFailure> failures;  // by when the file was recorded
  for (auto& [id, held] : fileSystems_) {
    if (held.entries.empty()) continue;
    if (Status error = held.flush->flush()) {
      for (const auto& [recorded, entry] : held.entries) {
        failures.emplace(recorded, FlushFailure{entry, Error::wrap("flush to disk", *error)});
      }
    }
  }
  fileSystems_.clear();
  std::vector<FlushFailure> ordered;
  ordered.reserve(failures.size());
  for (auto& [recorded, failure] : failures) ordered.push_back(std::move(failure));
  return ordered;
}

DurabilityPolicy& flushBeforeEachRename() {
  static DurabilityPolicy policy(systemDiskFlushes(), DurabilityPolicy::EndOfRun::never);
  return policy;
}

}  // namespace talvoro
