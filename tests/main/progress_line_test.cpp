#include "main/progress_line.h"

#include <string>

#include <gtest/gtest.h>

#include "support/utf8_encode.h"

namespace talvoro {
namespace {

ProgressState at(SyncPhase phase) {
  ProgressState state;
  state.index = 2;
  state.count = 5;
  state.path = "bin/tool";
  state.phase = phase;
  return state;
}

TEST(StatusLineText, TellsEntryPhaseBytesRateAndTimeLeftWithinTheWidth) {
  ProgressState known = at(SyncPhase::download);
  known.bytes = 3 * 1024 * 1024;
  known.total = 13 * 1024 * 1024;
  known.bytesPerSecond = 2 * 1024 * 1024;
  ProgressState unknown = known;
  unknown.total.reset();
  ProgressState early = known;
  early.bytesPerSecond.reset();
  ProgressState stalled = known;
  stalled.bytesPerSecond = 512 * 1024;
  stalled.stalled = true;
  ProgressState still = known;
  still.bytesPerSecond = 0;
  ProgressState headOnly = at(SyncPhase::download);
  headOnly.total = 13 * 1024 * 1024;
  ProgressState strange = at(SyncPhase::checksum);
  strange.path = "a\x1b[2Jb";
  ProgressState tabbed = at(SyncPhase::checksum);
  tabbed.path = "a\tb\tc";
  // Ideographs take two columns each: 36 of them and "[2/5] " fill 78 of 79.
  ProgressState wide = at(SyncPhase::checksum);
  wide.path.clear();
  for (char32_t i = 0; i < 48; ++i) test::appendUtf8(wide.path, 0x4E00 + 37 * i);
  const std::string first36 = wide.path.substr(0, 36 * 3);
  const struct Row {
    ProgressState state;
    int columns;
    std::string line;
  } rows[] = {
      {at(SyncPhase::checksum), 80, "[2/5] bin/tool: checksum"},
      {at(SyncPhase::localDigest), 80, "[2/5] bin/tool: local digest"},
      {at(SyncPhase::replace), 80, "[2/5] bin/tool: replace"},
      {at(SyncPhase::flush), 80, "flush to disk: the new files"},
      {known, 80, "[2/5] bin/tool: download 3.0 MiB of 13.0 MiB, 2.0 MiB/s, 5 s left"},
      {unknown, 80, "[2/5] bin/tool: download 3.0 MiB, 2.0 MiB/s"},
      {early, 80, "[2/5] bin/tool: download 3.0 MiB of 13.0 MiB"},
      {headOnly, 80, "[2/5] bin/tool: download 0 B of 13.0 MiB"},
      {stalled, 80, "[2/5] bin/tool: download 3.0 MiB of 13.0 MiB, 512.0 KiB/s, time left unknown"},
      {still, 80, "[2/5] bin/tool: download 3.0 MiB of 13.0 MiB, 0 B/s, time left unknown"},
      {known, 21, "[2/5] bin/tool: down"},
      {known, 1, ""},
      {strange, 80, "[2/5] a\\x1b[2Jb: checksum"},
      {tabbed, 80, "[2/5] a\\tb\\tc: checksum"},
      {tabbed, 11, "[2/5] a\\tb"},  // two columns for each tab, as drawn
      {wide, 80, "[2/5] " + first36},
      {wide, 10, "[2/5] " + wide.path.substr(0, 3)},  // a second would need column 10
  };
  for (const Row& row : rows) {
    EXPECT_EQ(formatStatusLine(row.state, row.columns), row.line) << row.line;
  }
}

}  // namespace
}  // namespace talvoro
