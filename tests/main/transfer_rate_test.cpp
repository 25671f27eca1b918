#include "main/transfer_rate.h"

#include <chrono>
#include <cstdint>

#include <gtest/gtest.h>

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using Clock = TransferRate::Clock;

constexpr double kMiB = 1024 * 1024;

// Feeds `rate` `bytesPerSecond` from `from` to `to`, a report every 20 ms,
// and returns the bytes received in all.
std::uint64_t feed(TransferRate& rate, Clock::time_point from, Clock::time_point to,
                   std::uint64_t bytes, double bytesPerSecond) {
  for (Clock::time_point at = from + 20ms; at <= to; at += 20ms) {
    bytes += static_cast<std::uint64_t>(bytesPerSecond * 0.02);
    rate.note(at, bytes);
  }
  return bytes;
}

TEST(TransferRate, ToldAfterHalfASecondOverTheLastSecondsNotTheWholeTransfer) {
  const Clock::time_point t0{};
  TransferRate rate(t0);
  std::uint64_t bytes = feed(rate, t0, t0 + 400ms, 0, 4 * kMiB);
  EXPECT_FALSE(rate.bytesPerSecond(t0 + 400ms)) << "before half a second";
  bytes = feed(rate, t0 + 400ms, t0 + 2s, bytes, 4 * kMiB);
  EXPECT_NEAR(*rate.bytesPerSecond(t0 + 2s), 4 * kMiB, 0.05 * kMiB);
  // Twenty seconds slower: the rate is the new one, not the average since the start.
  bytes = feed(rate, t0 + 2s, t0 + 22s, bytes, 1 * kMiB);
  EXPECT_NEAR(*rate.bytesPerSecond(t0 + 22s), 1 * kMiB, 0.05 * kMiB);
  EXPECT_FALSE(rate.stalled(t0 + 22s));
}

TEST(TransferRate, DuringAStallFallsToZeroAndTellsTheStall) {
  const Clock::time_point t0{};
  TransferRate rate(t0);
  const std::uint64_t bytes = feed(rate, t0, t0 + 3s, 0, 2 * kMiB);
  const Clock::time_point lastByte = t0 + 3s;
  // Nothing more arrives; the transfer's ticks come once a second.
  double previous = *rate.bytesPerSecond(lastByte);
  EXPECT_NEAR(previous, 2 * kMiB, 0.05 * kMiB);
  for (int second = 1; second <= 7; ++second) {
    const Clock::time_point now = lastByte + std::chrono::seconds(second);
    rate.note(now, bytes);
    const double told = *rate.bytesPerSecond(now);
    if (second <= 5) {
      EXPECT_LT(told, previous) << second << " s into the stall";
    }
    if (second >= 6) {
      EXPECT_EQ(told, 0) << second << " s into the stall";
    }
    EXPECT_EQ(rate.stalled(now), second >= 2) << second << " s into the stall";
    previous = told;
  }
  // Bytes again: no longer stalled, and the rate climbs back.
  rate.note(lastByte + 7500ms, bytes + 1024 * 1024);
  EXPECT_FALSE(rate.stalled(lastByte + 7500ms));
  EXPECT_GT(*rate.bytesPerSecond(lastByte + 7500ms), 0);
}

TEST(TransferRate, AHeadWithoutBytesIsAStallFromTheStart) {
  const Clock::time_point t0{};
  TransferRate rate(t0);
  rate.note(t0 + 1s, 0);
  EXPECT_EQ(*rate.bytesPerSecond(t0 + 1s), 0);
  EXPECT_FALSE(rate.stalled(t0 + 1s));
  rate.note(t0 + 2s, 0);
  EXPECT_TRUE(rate.stalled(t0 + 2s));
}

}  // namespace
}  // namespace talvoro
