#include "os/sequential_writer.h"

#include <algorithm>
#include <cstring>

#include "base/page_buffer.h"
#include "os/direct_writer.h"

namespace talvoro {
namespace {

// Large pieces keep the number of write calls low; writeback is started
// every kWritebackStep so the final flush finds little left to do.
constexpr std::size_t kWriteSize = 512 * 1024;
constexpr std::uint64_t kWritebackStep = 8 * 1024 * 1024;

class BufferedWriter final : public SequentialWriter {
 public:
  // The pieces are page-aligned so that the kernel's copy of each into the
  // page cache runs at full speed (base/page_buffer.h).
  explicit BufferedWriter(File& file) : file_(file), pending_(kWriteSize) {}

  Status append(std::span<const char> data) override {
    while (!data.empty()) {
      const std::size_t take = std::min(data.size(), kWriteSize - used_);
      std::memcpy(pending_.data() + used_, data.data(), take);
      used_ += take;
      data = data.subspan(take);
      if (used_ == kWriteSize) {
        if (Status error = flushPending()) return error;
      }
    }
    return std::nullopt;
  }

  Status finish() override { return flushPending(); }
  bool direct() const override { return false; }

 private:
  Status flushPending() {
    Status error = file_.write(std::span<const char>(pending_.data(), used_));
    written_ += used_;
    used_ = 0;
    if (!error && written_ - writebackStart_ >= kWritebackStep) {
      file_.startWriteback(writebackStart_, written_ - writebackStart_);
      writebackStart_ = written_;
    }
    return error;
  }

  File& file_;
  PageBuffer pending_;
  std::size_t used_ = 0;  // bytes of pending_ not yet written
  std::uint64_t written_ = 0;
  std::uint64_t writebackStart_ = 0;
};

}  // namespace

std::unique_ptr<SequentialWriter> makeBufferedWriter(File& file) {
  return std::make_unique<BufferedWriter>(file);
}

std::unique_ptr<SequentialWriter> makeSequentialWriter(File& file,
                                                       std::optional<std::uint64_t> expectedSize) {
  if (expectedSize && *expectedSize >= kDirectWriteThreshold) {
    if (auto direct = makeDirectWriter(file)) return direct;
  }
  return makeBufferedWriter(file);
}

}  // namespace talvoro
