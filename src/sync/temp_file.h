// Exclusive creation of a uniquely named temporary file beside a target, and
// the guard that owns it until it takes the target's place.
//
// createTempFile fills the last "*" of `pattern` (or its end, when it has
// none) with a freshly drawn unsigned 32-bit number in decimal and creates
// that name in `dir` exclusively (read-write, mode 0600). A name that exists
// already is skipped for a new draw, up to kMaxTempAttempts attempts in all;
// after the last the error is the already-exists error "createtemp
// DIR/PATTERN: ..." with the "*" still in it. Any other creation failure is
// returned at once, unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/path_rules.h"
#include "os/file_system.h"

namespace talvoro {

inline constexpr int kMaxTempAttempts = 10000;

// The open temporary file, registered for removal should the process be
// interrupted (os/interrupt_cleanup.h) from its creation on. Unless it has
// been renamed over its target, the guard closes it, empties it (something
// may still hold it open) and removes it, with its registration, when it
// goes away; after the rename it leaves the name
// alone, since by then it may be another run's. One at a time. Move-only.
class TempFile {
 public:
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  File& file() { return file_; }
  const std::string& path() const { return path_; }

  // Renames the file over `target` in one step (renameReplacing's error on
  // failure); on success the guard lets go of it.
  Status renameOver(const std::string& target);

 private:
  friend Result<TempFile> createTempFile(const PathRules&, std::string_view, std::string_view,
                                         const std::function<std::uint32_t()>&);
  // Registers the path; called with the interrupts blocked.
  explicit TempFile(File file);

  File file_;
  std::string path_;
  bool owned_ = true;  // false once renamed or moved from
};

// The pattern of the temporary names of a target named `base`: `base`, then
// ".*.tmp". When the longest name it gives (ten digits for the "*") would
// pass `limit`, `base` is cut at a character boundary until it fits; a byte
// that is not valid UTF-8 counts as one character.
std::string tempNamePattern(std::string_view base, const NameLimit& limit);

// A source of random numbers for temporary names; called once per attempt.
using RandomU32 = std::function<std::uint32_t()>;

// A generator seeded from std::random_device, owned by the returned callable.
RandomU32 seededRandomU32();

Result<TempFile> createTempFile(const PathRules& rules, std::string_view dir,
                                std::string_view pattern, const RandomU32& draw);

}  // namespace talvoro
