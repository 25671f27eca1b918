// The rate of one transfer over its last few seconds, for a display.
//
// Fed with the bytes received so far at moments of the caller's choosing
// (each arrival, and the ticks of a transfer that receives nothing), it tells
// the bytes per second over about the last kWindow: a stall makes the rate
// fall to zero within kWindow and a little more, rather than freeze at what
// it was. Times are the caller's, so the rule can be tested without waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace talvoro {

class TransferRate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kWindow{5};
  // No rate is told before this much of the transfer has gone by.
  static constexpr std::chrono::milliseconds kFirstRateAfter{500};
  // Without a byte for this long, the transfer counts as stalled.
  static constexpr std::chrono::seconds kStallAfter{2};

  // The transfer starts at `at` with nothing received.
  explicit TransferRate(Clock::time_point at);

  // `bytes` received in all by `at` (never fewer than before; `at` never earlier).
  void note(Clock::time_point at, std::uint64_t bytes);

  // Bytes per second over about the last kWindow up to `now`, from what was
  // noted; nullopt before kFirstRateAfter.
  std::optional<double> bytesPerSecond(Clock::time_point now) const;

  // True when nothing arrived since kStallAfter before `now`.
  bool stalled(Clock::time_point now) const;

 private:
  struct Sample {
    Clock::time_point at;
    std::uint64_t bytes;
  };
  Clock::time_point start_;
  std::uint64_t bytes_ = 0;
  Clock::time_point lastArrival_;
  // At least kSampleSpacing apart; the first is at or before the window's start.
  std::deque<Sample> samples_;
};

}  // namespace talvoro
