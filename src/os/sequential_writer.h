// Writing a new file front to back from a stream of chunks, as a download
// fills its temporary file.
//
// append() takes the bytes in order; finish() writes what is left and waits
// for every write, after which the file holds exactly the appended bytes and
// its size is their count. Neither flushes to the device: File::sync() or a
// flush of the whole file system does that afterwards, for either path.
// Errors are the file system's ("write PATH: ...", a full disk or a size
// limit among them); after one, the writer is spent and the file's content
// is undefined.
//
// Two paths, chosen when the writer is made:
//  - buffered: chunks are gathered and written in large pieces through the
//    page cache, and the system is asked every few MiB to start writing back,
//    so that a later flush waits only for the tail;
//  - direct (Linux, for a body of known, large size): the file is written
//    with O_DIRECT from aligned buffers submitted through io_uring, a few in
//    flight, so the caller's thread only copies while the disk writes, and
//    the page cache is bypassed. A buffer is reused only after its write
//    completed. When direct I/O or io_uring is unavailable or refused, at the
//    start or by a write already in flight, the writer goes on buffered,
//    rewriting at their offsets whatever the refused writes held: silently,
//    losing nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/error.h"
#include "os/file_system.h"

namespace talvoro {

// Bodies from this size on are written directly where the platform can.
inline constexpr std::uint64_t kDirectWriteThreshold = 8 * 1024 * 1024;

class SequentialWriter {
 public:
  virtual ~SequentialWriter() = default;
  virtual Status append(std::span<const char> data) = 0;
  virtual Status finish() = 0;
  // True while the writer writes directly (false after a fallback).
  virtual bool direct() const = 0;
};

// A writer for `file`, which is open, empty and outlives the writer: direct
// for a known `expectedSize` (the number of bytes that will be appended) from
// kDirectWriteThreshold on, where the platform and the file take it, buffered
// otherwise.
std::unique_ptr<SequentialWriter> makeSequentialWriter(File& file,
                                                       std::optional<std::uint64_t> expectedSize);

// The buffered path alone, appending at the file's current position.
std::unique_ptr<SequentialWriter> makeBufferedWriter(File& file);

}  // namespace talvoro
