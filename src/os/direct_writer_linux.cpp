// The direct write path on Linux: O_DIRECT writes from aligned buffers,
// submitted through io_uring (liburing) with a few in flight.
//
// The file's descriptor gets O_DIRECT with fcntl, so the file keeps its one
// descriptor and name. Buffers are filled in order and handed to the kernel
// when full; the next buffer is taken only once its previous write completed.
// The last, partial buffer is written padded to the alignment and the file
// is cut to its real size afterwards. A refusal (EINVAL, EOPNOTSUPP: the file
// system takes no direct I/O for this write) at any point makes the writer
// wait for every write in flight, drop O_DIRECT, rewrite each unfinished
// buffer at its offset through the page cache, and go on buffered.
#include <fcntl.h>
#include <liburing.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "os/direct_writer.h"
#include "os/os_error.h"
#include "os/sequential_writer.h"

namespace talvoro {
namespace {

constexpr std::size_t kAlignment = 4096;
constexpr std::size_t kBufferSize = 1024 * 1024;
// Three buffers keep the run's peak memory under 16 MiB; measured here, more
// in flight (8, 16), larger (4 MiB) or smaller ones bought no time.
constexpr std::size_t kBufferCount = 3;

bool isRefusal(int code) { return code == EINVAL || code == EOPNOTSUPP || code == ENOTSUP; }

struct AlignedFree {
  void operator()(char* p) const { std::free(p); }
};

struct Slot {
  std::unique_ptr<char, AlignedFree> data;
  std::size_t used = 0;       // bytes appended and not yet submitted
  std::size_t length = 0;     // bytes of its last submitted write (padding aside)
  std::uint64_t offset = 0;   // where those bytes belong in the file
  bool inFlight = false;      // submitted, not completed
  std::size_t unwritten = 0;  // of `length`, what a refused or short write left
};

Status setDirect(int fd, const std::string& path, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return osError("fcntl", path, errno);
  const int wanted = on ? (flags | O_DIRECT) : (flags & ~O_DIRECT);
  if (::fcntl(fd, F_SETFL, wanted) != 0) return osError("fcntl", path, errno);
  return std::nullopt;
}

class DirectWriter final : public SequentialWriter {
 public:
  DirectWriter(File& file, std::array<Slot, kBufferCount> slots)
      : file_(file), fd_(static_cast<int>(file.nativeHandle())), slots_(std::move(slots)) {}

  ~DirectWriter() override {
    if (!started_) return;
    // The kernel may still read a buffer: wait for every write before the
    // buffers go, on every way out. Errors belong to a writer already spent.
    (void)waitForAll();
    io_uring_queue_exit(&ring_);
  }

  // Sets up the ring and O_DIRECT; false when either is refused.
  bool start() {
    if (io_uring_queue_init(kBufferCount * 2, &ring_, 0) != 0) return false;
    started_ = true;
    return !setDirect(fd_, file_.path(), true);
  }

  Status append(std::span<const char> data) override {
    appended_ += data.size();
    while (!data.empty()) {
      if (buffered_) return buffered_->append(data);
      Slot& slot = slots_[current_];
      const std::size_t take = std::min(data.size(), kBufferSize - slot.used);
      std::memcpy(slot.data.get() + slot.used, data.data(), take);
      slot.used += take;
      data = data.subspan(take);
      if (slot.used == kBufferSize) {
        if (Status error = submit(slot, kBufferSize)) return error;
        if (Status error = takeNextSlot()) return error;
      }
    }
    return std::nullopt;
  }

  Status finish() override {
    if (!buffered_) {
      Slot& last = slots_[current_];
      if (last.used > 0) {
        const std::size_t padded = (last.used + kAlignment - 1) / kAlignment * kAlignment;
        std::memset(last.data.get() + last.used, 0, padded - last.used);
        if (Status error = submit(last, padded)) return error;
      }
      if (Status error = waitForAll()) return error;
      if (refused_) {
        if (Status error = fallBack()) return error;
      }
    }
    if (buffered_) {
      if (Status error = buffered_->finish()) return error;
    }
    // Cuts the padding of the last buffer. The size is every byte appended,
    // also those appended after a fallback, which `total_` no longer counts.
    if (::ftruncate(fd_, static_cast<off_t>(appended_)) != 0) {
      return osError("truncate", file_.path(), errno);
    }
    return std::nullopt;
  }

  bool direct() const override { return !buffered_; }

 private:
  // Hands the slot's bytes to the kernel, `writeLength` (aligned) of them.
  Status submit(Slot& slot, std::size_t writeLength) {
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
    if (sqe == nullptr) return Error("write " + file_.path() + ": no submission entry free");
    slot.length = slot.used;
    slot.offset = total_;
    slot.used = 0;
    total_ += slot.length;
    io_uring_prep_write(sqe, fd_, slot.data.get(), static_cast<unsigned>(writeLength), slot.offset);
    io_uring_sqe_set_data(sqe, &slot);
    const int submitted = io_uring_submit(&ring_);
    if (submitted < 0) return osError("write", file_.path(), -submitted);
    slot.inFlight = true;
    return std::nullopt;
  }

  // Moves on to the next buffer once its earlier write has completed.
  Status takeNextSlot() {
    current_ = (current_ + 1) % kBufferCount;
    while (slots_[current_].inFlight) {
      if (Status error = reapOne()) return error;
    }
    if (!refused_) return std::nullopt;
    if (Status error = waitForAll()) return error;
    return fallBack();
  }

  Status reapOne() {
    io_uring_cqe* cqe = nullptr;
    int waited;
    do {
      waited = io_uring_wait_cqe(&ring_, &cqe);
    } while (waited == -EINTR);
    if (waited < 0) return osError("write", file_.path(), -waited);
    Slot& slot = *static_cast<Slot*>(io_uring_cqe_get_data(cqe));
    const int result = cqe->res;
    io_uring_cqe_seen(&ring_, cqe);
    slot.inFlight = false;
    if (result < 0 && !isRefusal(-result)) {
      if (!failure_) failure_ = osError("write", file_.path(), -result);
    } else if (result < 0) {
      slot.unwritten = slot.length;
      refused_ = true;
    } else if (static_cast<std::size_t>(result) < slot.length) {
      // A short write: the rest goes through the page cache.
      slot.unwritten = slot.length - static_cast<std::size_t>(result);
      refused_ = true;
    }
    return failure_;
  }

  Status waitForAll() {
    for (Slot& slot : slots_) {
      while (slot.inFlight) {
        if (Status error = reapOne()) return error;
      }
    }
    return failure_;
  }

  // With every write completed: drops O_DIRECT, rewrites what refused or
  // short writes left at their offsets, and goes on buffered after the last
  // byte submitted, starting with the current buffer's bytes.
  Status fallBack() {
    if (Status error = setDirect(fd_, file_.path(), false)) return error;
    for (Slot& slot : slots_) {
      if (slot.unwritten == 0) continue;
      const std::size_t done = slot.length - slot.unwritten;
      if (Status error = writeAt(slot.data.get() + done, slot.unwritten, slot.offset + done)) {
        return error;
      }
      slot.unwritten = 0;
    }
    if (::lseek(fd_, static_cast<off_t>(total_), SEEK_SET) < 0) {
      return osError("seek", file_.path(), errno);
    }
    buffered_ = makeBufferedWriter(file_);
    Slot& current = slots_[current_];
    const std::span<const char> pending(current.data.get(), current.used);
    total_ += current.used;
    current.used = 0;
    return pending.empty() ? Status() : buffered_->append(pending);
  }

  Status writeAt(const char* data, std::size_t length, std::uint64_t offset) {
    while (length > 0) {
      const ssize_t written = ::pwrite(fd_, data, length, static_cast<off_t>(offset));
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return osError("write", file_.path(), errno);
      data += written;
      length -= static_cast<std::size_t>(written);
      offset += static_cast<std::uint64_t>(written);
    }
    return std::nullopt;
  }

  File& file_;
  int fd_;
  io_uring ring_{};
  bool started_ = false;
  std::array<Slot, kBufferCount> slots_;
  std::size_t current_ = 0;
  std::uint64_t total_ = 0;     // bytes submitted, or pending when the writer fell back
  std::uint64_t appended_ = 0;  // bytes appended in all: the file's final size
  bool refused_ = false;
  Status failure_;
  std::unique_ptr<SequentialWriter> buffered_;  // set once direct writing was given up
};

}  // namespace

std::unique_ptr<SequentialWriter> makeDirectWriter(File& file) {
  std::array<Slot, kBufferCount> slots;
  for (Slot& slot : slots) {
    slot.data.reset(static_cast<char*>(std::aligned_alloc(kAlignment, kBufferSize)));
    if (!slot.data) return nullptr;
  }
  auto writer = std::make_unique<DirectWriter>(file, std::move(slots));
  if (!writer->start()) return nullptr;
  return writer;
}

}  // namespace talvoro
