#include <limits>

#include <gtest/gtest.h>

#include "main/run.h"

namespace talvoro {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(RunSettings, TimeLimitFromConfiguredSeconds) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Row {
    std::int64_t configured;
    nanoseconds expected;
  } rows[] = {
      {0, seconds(30)},
      {-5, seconds(30)},
      {1, seconds(1)},
      {600, seconds(600)},
      {9223372036, seconds(9223372036)},
      // Nanosecond counts past int64 are clamped rather than wrapped.
      {9223372037, nanoseconds(kMax)},
      {kMax, nanoseconds(kMax)},
      {-9223372037, seconds(30)},
      {kMin, seconds(30)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(effectiveTimeout(row.configured), row.expected)
        << "timeout_seconds " << row.configured;
  }
}

TEST(RunSettings, UserAgentTrimmedOrDefault) {
  struct Row {
    const char* configured;
    const char* expected;
  } rows[] = {
      {"", "talvoro/1.0"},
      {" \t\r\n ", "talvoro/1.0"},
      {"\u00a0\u3000", "talvoro/1.0"},
      {"  fleet agent 2  ", "fleet agent 2"},
      {"a\tb", "a\tb"},
      {"\u2003x\u00a0", "x"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(effectiveUserAgent(row.configured), row.expected)
        << "user_agent \"" << row.configured << "\"";
  }
}

}  // namespace
}  // namespace talvoro
