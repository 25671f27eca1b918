#include "sync/temp_file.h"

#include <random>
#include <string>

namespace talvoro {

RandomU32 seededRandomU32() {
  std::random_device seed;
  return [generator = std::mt19937(seed())]() mutable {
    return static_cast<std::uint32_t>(generator());
  };
}

// By hand rather than mkstemp(): its names end in random letters, while these
// carry a decimal number inside the pattern, and the draw must be injectable.
Result<File> createTempFile(const PathRules& rules, std::string_view dir, std::string_view pattern,
                            const RandomU32& draw) {
  std::size_t star = pattern.rfind('*');
  std::string_view prefix = star == std::string_view::npos ? pattern : pattern.substr(0, star);
  std::string_view suffix =
      star == std::string_view::npos ? std::string_view() : pattern.substr(star + 1);

  for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
    std::string name(prefix);
    name.append(std::to_string(draw())).append(suffix);
    auto file = createExclusive(tempPathFor(rules, dir, name));
    if (file) return file;
    if (!isAlreadyExists(file.error())) return fail(file.error());
  }
  return fail(alreadyExistsError("createtemp", tempPathFor(rules, dir, pattern)));
}

}  // namespace talvoro
