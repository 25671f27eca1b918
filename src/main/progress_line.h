// The live status line of a run watched on a terminal.
//
// One line, redrawn in place at most about five times a second and cut to
// the terminal's width: the entry (i of N) and its path, the phase, and for a
// download the bytes received, the total when the server announced one, the
// rate and the time left. It is erased before every console line and when
// the run's work is over, so what stays on the screen is exactly what a run
// without a terminal prints.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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
  void finish() override;

  // Takes the line off the screen; the next report draws it again.
  void erase();

 private:
  using Clock = std::chrono::steady_clock;
  void drawWhenDue();

  std::unique_ptr<StatusTerminal> terminal_;
  ProgressState state_;
  Clock::time_point downloadStart_;
  Clock::time_point lastDraw_;
  bool visible_ = false;
};

// The status line when standard error is a terminal, else silentProgress().
// The object lives for the rest of the process.
Progress& progressForThisRun();

}  // namespace talvoro
