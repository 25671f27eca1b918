// What one run is doing, told to whoever shows it (a status line on a
// terminal). Every call is a report: none fails and none may block the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace talvoro {

enum class SyncPhase {
  checksum,     // fetching the published digest
  localDigest,  // hashing the local copy
  download,     // receiving into the temporary file
  replace,      // flushing and renaming over the target
  flush,        // the end-of-run flush of new targets
};

class Progress {
 public:
  virtual ~Progress() = default;
  // Entry `index` (from 1) of `count`, with its path as configured.
  virtual void entry(std::size_t index, std::size_t count, std::string_view path) = 0;
  virtual void phase(SyncPhase phase) = 0;
  // Bytes of the download received so far (as decoded); `total` when known.
  // The first call comes with the response's head (0 bytes).
  virtual void received(std::uint64_t bytes, std::optional<std::uint64_t> total) = 0;
  // An HTTP transfer goes on, bytes arriving or not: called often while it
  // receives and at least about once a second while it waits, so that a
  // display can show a stall as one.
  virtual void transferTick() = 0;
  // The run's work is over; nothing of the report may stay visible.
  virtual void finish() = 0;
};

// A Progress that shows nothing: when no one is watching.
Progress& silentProgress();

}  // namespace talvoro
