// The live status line of a run watched on a terminal.
//
// One line, redrawn in place and cut to the terminal's width: the entry
// (i of N) and its path, the phase, and for a download the bytes received,
// the total when the server announced one, the rate over the last seconds
// and the time left. A new entry's phase is drawn at once; between phases
// the line is redrawn at most about five times a second, on each report of
// bytes and on the transfer's ticks, which come at least about once a second
// while it receives nothing: during a stall the rate falls to zero and the
// time left reads as unknown. It is erased before every console line and
// when the run's work is over, so what stays on the screen is exactly what a
// run without a terminal prints.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "main/transfer_rate.h"
#include "os/status_terminal.h"
#include "sync/progress.h"

namespace talvoro {

struct ProgressState {
  std::size_t index = 0;
  std::size_t count = 0;
  std::string path;
  SyncPhase phase = SyncPhase::checksum;
  std::uint64_t bytes = 0;               // received so far, for a download
  std::optional<std::uint64_t> total;    // the download's announced size
  std::optional<double> bytesPerSecond;  // once a rate can be told
  bool stalled = false;                  // nothing received for a while
};

// The line's text for `state`, taking at most `columns` - 1 columns of the
// terminal (display width, see base/display_width.h), so that it never wraps.
std::string formatStatusLine(const ProgressState& state, int columns);

class ProgressLine final : public Progress {
 public:
  explicit ProgressLine(std::unique_ptr<StatusTerminal> terminal);
  ~ProgressLine() override;
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void entry(std::size_t index, std::size_t count, std::string_view path) override;
  void phase(SyncPhase phase) override;
  void received(std::uint64_t bytes, std::optional<std::uint64_t> total) override;
  void transferTick() override;
  void finish() override;

  // Takes the line off the screen; the next report draws it again.
  void erase();

 private:
  using Clock = std::chrono::steady_clock;
  void drawWhenDue(Clock::time_point now);
  void draw(Clock::time_point now);

  std::unique_ptr<StatusTerminal> terminal_;
  ProgressState state_;
  // From the download's response head on.
  std::optional<TransferRate> rate_;
  Clock::time_point lastDraw_;
  bool visible_ = false;
};

// The status line when standard error is a terminal, else silentProgress().
// The object lives for the rest of the process.
Progress& progressForThisRun();

}  // namespace talvoro
