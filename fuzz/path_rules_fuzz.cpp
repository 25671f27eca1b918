// Configured paths through both platforms' rules: cleaning is idempotent (but
// where the Windows rules make a volume of a cleaned text's first bytes), a
// path is relative to itself as ".", and a path that resolveTargetPath accepts
// always lies under the root (begins with the root and a separator, letter
// case aside by the Windows rules) and is already clean, and by the Windows
// rules has no element ending in a dot or a blank.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/path_rules.h"
#include "base/text.h"
#include "fuzz_check.h"
#include "sync/target_path.h"

using namespace talvoro;

namespace {

// By the Windows rules a colon as the second byte makes a volume of the byte
// before it, a separator included. A rooted text whose first element begins
// with a colon cleans to such a text ("/./:." to "\:."), which then reads
// back with a volume the configured text did not have ("\:." cleans to "\:").
bool gainsAVolume(const PathRules& rules, std::string_view path, std::string_view cleaned) {
  auto colonSecond = [](std::string_view text) { return text.size() >= 2 && text[1] == ':'; };
  return &rules == &windowsPathRules() && colonSecond(cleaned) && !colonSecond(path);
}

void checkRules(const PathRules& rules, std::string_view root, std::string_view path) {
  std::string cleaned = rules.clean(path);
  if (!gainsAVolume(rules, path, cleaned)) {
    fuzz::require(rules.clean(cleaned) == cleaned, "clean(clean(x)) == clean(x)", path, cleaned);
  }

  Result<std::string> self = rules.relative(path, path);
  fuzz::require(self && *self == ".", "relative(x, x) is \".\"", path, self.value_or("(error)"));

  // Nothing promised beyond not crashing.
  (void)rules.dir(path);
  (void)rules.base(path);
  (void)rules.join(root, path);

  Result<std::string> resolved = resolveTargetPath(rules, root, path);
  if (!resolved) return;
  std::string prefix = std::string(root) + rules.separator();
  // Windows names compare without regard to case: "../Talvoro/x" under
  // "C:\talvoro" is "C:\Talvoro\x", the same directory.
  bool ignoreCase = &rules == &windowsPathRules();
  std::string_view head = std::string_view(*resolved).substr(0, prefix.size());
  bool underRoot = ignoreCase ? equalsIgnoreCaseAscii(head, prefix) : head == prefix;
  fuzz::require(underRoot && resolved->size() > prefix.size(),
                "a resolved path lies under the root", path, *resolved);
  fuzz::require(rules.clean(*resolved) == *resolved, "a resolved path is clean", path, *resolved);
  if (!ignoreCase) return;
  // Windows programs drop a final dot or blank: no such name is accepted.
  std::string_view below = std::string_view(*resolved).substr(prefix.size());
  for (std::size_t start = 0;;) {
    const std::size_t end = below.find('\\', start);
    const std::string_view element = below.substr(start, end - start);
    fuzz::require(!element.empty() && element.back() != '.' && element.back() != ' ',
                  "no element of a resolved Windows path ends in a dot or a blank", path,
                  *resolved);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view path = fuzz::asText(data, size);
  checkRules(posixPathRules(), "/srv/talvoro", path);
  checkRules(windowsPathRules(), "C:\\talvoro", path);
  return 0;
}
