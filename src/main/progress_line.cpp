#include "main/progress_line.h"

#include <fmt/format.h>

#include "base/display_width.h"
#include "base/text.h"
#include "os/console.h"

namespace talvoro {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
// A rate is told once this much of a download has gone by.
constexpr auto kRateAfter = std::chrono::milliseconds(500);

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
  const auto whole = static_cast<long long>(seconds + 0.5);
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
    line = fmt::format("[{}/{}] {}: {}", state.index, state.count, escapeControls(state.path),
                       phaseName(state.phase));
  }
  if (state.phase == SyncPhase::download) {
    // Pieces are appended one by one here and in drawWhenDue(): g++ 12 warns
    // falsely (-Wrestrict) on `line += " " + text` at -O3.
    line.append(" ").append(formatBytes(static_cast<double>(state.bytes)));
    if (state.total) line.append(" of ").append(formatBytes(static_cast<double>(*state.total)));
    if (state.bytesPerSecond && *state.bytesPerSecond > 0) {
      line.append(", ").append(formatBytes(*state.bytesPerSecond)).append("/s");
      if (state.total && *state.total >= state.bytes) {
        const double secondsLeft =
            static_cast<double>(*state.total - state.bytes) / *state.bytesPerSecond;
        line.append(", ").append(formatDuration(secondsLeft)).append(" left");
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
  drawWhenDue();
}

void ProgressLine::phase(SyncPhase phase) {
  state_.phase = phase;
  if (phase == SyncPhase::download) {
    downloadStart_ = Clock::now();
    state_.bytes = 0;
    state_.total.reset();
    state_.bytesPerSecond.reset();
  }
  // The end-of-run flush can wait seconds on the disk with nothing else to say.
  if (phase == SyncPhase::flush) lastDraw_ = Clock::now() - kRedrawInterval;
  drawWhenDue();
}

void ProgressLine::received(std::uint64_t bytes, std::optional<std::uint64_t> total) {
  state_.bytes = bytes;
  state_.total = total;
  const auto elapsed = Clock::now() - downloadStart_;
  if (elapsed >= kRateAfter) {
    state_.bytesPerSecond =
        static_cast<double>(bytes) / std::chrono::duration<double>(elapsed).count();
  }
  drawWhenDue();
}

void ProgressLine::finish() { erase(); }

void ProgressLine::erase() {
  if (!visible_) return;
  terminal_->write("\r\x1b[K");
  visible_ = false;
}

void ProgressLine::drawWhenDue() {
  const Clock::time_point now = Clock::now();
  if (now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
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
