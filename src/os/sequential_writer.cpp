#include "os/sequential_writer.h"

#include <vector>

namespace talvoro {
namespace {

// Large pieces keep the number of write calls low; writeback is started
// every kWritebackStep so the final flush finds little left to do.
constexpr std::size_t kWriteSize = 512 * 1024;
constexpr std::uint64_t kWritebackStep = 8 * 1024 * 1024;

class BufferedWriter final : public SequentialWriter {
 public:
  explicit BufferedWriter(File& file) : file_(file) { pending_.reserve(kWriteSize + 64 * 1024); }

  Status append(std::span<const char> data) override {
    pending_.insert(pending_.end(), data.begin(), data.end());
    if (pending_.size() >= kWriteSize) return flushPending();
    return std::nullopt;
  }

  Status finish() override { return flushPending(); }
  bool direct() const override { return false; }

 private:
  Status flushPending() {
    Status error = file_.write(pending_);
    written_ += pending_.size();
    pending_.clear();
    if (!error && written_ - writebackStart_ >= kWritebackStep) {
      file_.startWriteback(writebackStart_, written_ - writebackStart_);
      writebackStart_ = written_;
    }
    return error;
  }

  File& file_;
  std::vector<char> pending_;
  std::uint64_t written_ = 0;
  std::uint64_t writebackStart_ = 0;
};

}  // namespace

std::unique_ptr<SequentialWriter> makeBufferedWriter(File& file) {
  return std::make_unique<BufferedWriter>(file);
}

std::unique_ptr<SequentialWriter> makeSequentialWriter(File& file,
                                                       std::optional<std::uint64_t> expectedSize,
                                                       WritePath path) {
  if (path == WritePath::automatic && expectedSize && *expectedSize >= kDirectWriteThreshold) {
    if (auto direct = makeDirectWriter(file)) return direct;
  }
  return makeBufferedWriter(file);
}

}  // namespace talvoro
