#include "main/progress_line.h"

#include <cmath>

#include <fmt/format.h>

#include "base/display_width.h"
#include "base/text.h"
#include "os/console.h"

namespace talvoro {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

std::string_view phaseName(SyncPhase phase) {
  switch (phase) {
    case SyncPhase::checksum:
      return "checksum";
    case SyncPhase::localDigest:
      return "local digest";
    case SyncPhase::download:
      return "download";
    case SyncPhase::replace:
      return "replace";
    case SyncPhase::flush:
      return "flush to disk";
  }
  return "";
}

std::string formatBytes(double bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  return unit == 0 ? fmt::format("{:.0f} B", bytes) : fmt::format("{:.1f} {}", bytes, kUnits[unit]);
}

std::string formatDuration(double seconds) {
  // Half a second up; `seconds` is never negative here.
  const auto whole = static_cast<long long>(std::floor(seconds + 0.5));
  if (whole < 60) return fmt::format("{} s", whole);
  if (whole < 3600) return fmt::format("{}:{:02d}", whole / 60, whole % 60);
  return fmt::format("{}:{:02d}:{:02d}", whole / 3600, whole / 60 % 60, whole % 60);
}

}  // namespace

std::string formatStatusLine(const ProgressState& state, int columns) {
  std::string line;
  if (state.phase == SyncPhase::flush) {
    line = "flush to disk: the new files";
  } else {
    // A tab too: the line is cut by its columns, and a tab would take the
    // terminal on to its next tab stop, a line that wraps at every redraw.
    line = fmt::format("[{}/{}] {}: {}", state.index, state.count, escapeControlsAndTab(state.path),
                       phaseName(state.phase));
  }
  if (state.phase == SyncPhase::download) {
    // Pieces are appended one by one here and in draw(): g++ 12 warns
    // falsely (-Wrestrict) on `line += " " + text` at -O3.
    line.append(" ").append(formatBytes(static_cast<double>(state.bytes)));
    if (state.total) line.append(" of ").append(formatBytes(static_cast<double>(*state.total)));
    if (state.bytesPerSecond) {
      const double rate = *state.bytesPerSecond;
      line.append(", ").append(formatBytes(rate)).append("/s");
      if (state.total && *state.total >= state.bytes) {
        if (state.stalled || rate <= 0) {
          line.append(", time left unknown");
        } else {
          const double secondsLeft = static_cast<double>(*state.total - state.bytes) / rate;
          line.append(", ").append(formatDuration(secondsLeft)).append(" left");
        }
      }
    }
  }
  const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  return std::string(cutToColumns(line, room));
}

ProgressLine::ProgressLine(std::unique_ptr<StatusTerminal> terminal)
    : terminal_(std::move(terminal)), lastDraw_(Clock::now() - kRedrawInterval) {
  setBeforeConsoleLine([this] { erase(); });
}

ProgressLine::~ProgressLine() {
  setBeforeConsoleLine(nullptr);
  erase();
}

void ProgressLine::entry(std::size_t index, std::size_t count, std::string_view path) {
  state_ = ProgressState{};
  state_.index = index;
  state_.count = count;
  state_.path = std::string(path);
  rate_.reset();
  drawWhenDue(Clock::now());
}

// Drawn at once: a phase can last long with nothing else to report (hashing
// a large local copy, waiting on the disk).
void ProgressLine::phase(SyncPhase phase) {
  state_.phase = phase;
  if (phase == SyncPhase::download) {
    state_.bytes = 0;
    state_.total.reset();
    rate_.reset();
  }
  draw(Clock::now());
}

void ProgressLine::received(std::uint64_t bytes, std::optional<std::uint64_t> total) {
  const Clock::time_point now = Clock::now();
  // The first report comes with the response's head: the rate runs from there.
  if (!rate_) rate_.emplace(now);
  rate_->note(now, bytes);
  state_.bytes = bytes;
  state_.total = total;
  drawWhenDue(now);
}

void ProgressLine::transferTick() {
  const Clock::time_point now = Clock::now();
  if (rate_) rate_->note(now, state_.bytes);
  drawWhenDue(now);
}

void ProgressLine::finish() { erase(); }

void ProgressLine::erase() {
  if (!visible_) return;
  terminal_->write("\r\x1b[K");
  visible_ = false;
}

void ProgressLine::drawWhenDue(Clock::time_point now) {
  if (now - lastDraw_ >= kRedrawInterval) draw(now);
}

void ProgressLine::draw(Clock::time_point now) {
  lastDraw_ = now;
  if (rate_) {
    state_.bytesPerSecond = rate_->bytesPerSecond(now);
    state_.stalled = rate_->stalled(now);
  } else {
    state_.bytesPerSecond.reset();
    state_.stalled = false;
  }
  std::string text = "\r";
  text.append(formatStatusLine(state_, terminal_->columns())).append("\x1b[K");
  terminal_->write(text);
  visible_ = true;
}

Progress& progressForThisRun() {
  static const std::unique_ptr<Progress> progress = []() -> std::unique_ptr<Progress> {
    if (auto terminal = openStatusTerminal()) {
      return std::make_unique<ProgressLine>(std::move(terminal));
    }
    return nullptr;
  }();
  return progress ? *progress : silentProgress();
}

}  // namespace talvoro
