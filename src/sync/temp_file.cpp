#include "sync/temp_file.h"

#include <random>
#include <string>
#include <utility>

#include "base/text.h"
#include "os/interrupt_cleanup.h"
#include "os/os_error.h"

namespace talvoro {

TempFile::TempFile(File file) : file_(std::move(file)), path_(file_.path()) {
  setInterruptCleanupPath(path_);
}

TempFile::TempFile(TempFile&& other) noexcept
    : file_(std::move(other.file_)),
      path_(std::move(other.path_)),
      owned_(std::exchange(other.owned_, false)) {}

TempFile::~TempFile() {
  if (file_.isOpen()) (void)file_.close();
  if (!owned_) return;
  InterruptBlocker blocked;  // the name and its registration go together
  // The end-of-run flush may hold this very file open (sync/durability_policy.h):
  // emptied first, it gives its space back now, not at the end of the run.
  (void)emptyFile(path_);
  (void)removeFile(path_);
  clearInterruptCleanupPath();
}

Status TempFile::renameOver(const std::string& target) {
  InterruptBlocker blocked;
  if (Status error = renameReplacing(path_, target)) return error;
  clearInterruptCleanupPath();
  owned_ = false;
  return std::nullopt;
}

std::string tempNamePattern(std::string_view base, const NameLimit& limit) {
  // The most the pattern adds once the "*" is a number: ".4294967295.tmp".
  constexpr std::size_t kLongestTail = 15;
  const std::size_t budget = limit.max > kLongestTail ? limit.max - kLongestTail : 0;
  std::size_t used = 0;
  std::size_t kept = 0;
  while (kept < base.size()) {
    auto decoded = decodeUtf8(base.substr(kept));
    const std::size_t length = decoded ? decoded->length : 1;
    std::size_t units = length;
    if (limit.unit == NameLimit::Unit::utf16Unit) {
      units = decoded && decoded->codePoint > 0xFFFF ? 2 : 1;
    }
    if (used + units > budget) break;
    used += units;
    kept += length;
  }
  return std::string(base.substr(0, kept)) + ".*.tmp";
}

RandomU32 seededRandomU32() {
  std::random_device seed;
  return [generator = std::mt19937(seed())]() mutable {
    return static_cast<std::uint32_t>(generator());
  };
}

// By hand rather than mkstemp(): its names end in random letters, while these
// carry a decimal number inside the pattern, and the draw must be injectable.
Result<TempFile> createTempFile(const PathRules& rules, std::string_view dir,
                                std::string_view pattern, const RandomU32& draw) {
  std::size_t star = pattern.rfind('*');
  std::string_view prefix = star == std::string_view::npos ? pattern : pattern.substr(0, star);
  std::string_view suffix =
      star == std::string_view::npos ? std::string_view() : pattern.substr(star + 1);

  for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
    std::string name(prefix);
    name.append(std::to_string(draw())).append(suffix);
    // The file and its registration come into being together.
    InterruptBlocker blocked;
    auto file = createExclusive(tempPathFor(rules, dir, name));
    if (file) return TempFile(std::move(*file));
    if (!isAlreadyExists(file.error())) return fail(file.error());
  }
  return fail(alreadyExistsError("createtemp", tempPathFor(rules, dir, pattern)));
}

}  // namespace talvoro
