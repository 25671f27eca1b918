#include "main/transfer_rate.h"

namespace talvoro {
namespace {

// Samples are kept this far apart at least: a fast transfer reports every
// 16 KiB, and the window needs only a few dozen points.
constexpr std::chrono::milliseconds kSampleSpacing{200};

}  // namespace

TransferRate::TransferRate(Clock::time_point at)
    : start_(at), lastArrival_(at), samples_{Sample{at, 0}} {}

void TransferRate::note(Clock::time_point at, std::uint64_t bytes) {
  if (bytes > bytes_) {
    bytes_ = bytes;
    lastArrival_ = at;
  }
  if (at - samples_.back().at >= kSampleSpacing) samples_.push_back({at, bytes_});
  // The oldest sample kept is the last one at or before the window's start.
  while (samples_.size() > 1 && samples_[1].at <= at - kWindow) samples_.pop_front();
}

std::optional<double> TransferRate::bytesPerSecond(Clock::time_point now) const {
  if (now - start_ < kFirstRateAfter) return std::nullopt;
  const Sample& base = samples_.front();
  const double seconds = std::chrono::duration<double>(now - base.at).count();
  if (seconds <= 0) return std::nullopt;
  return static_cast<double>(bytes_ - base.bytes) / seconds;
}

bool TransferRate::stalled(Clock::time_point now) const {
  return now - lastArrival_ >= kStallAfter;
}

}  // namespace talvoro
