// The system calls of one run as strace wrote them (`-f -yy -o FILE`), read
// back in order.
//
// Each call keeps its name, its arguments as strace printed them (split at
// the top-level commas; a descriptor shown as `7</dir/file>` is split into
// its number and path), its result and, when it failed, the error's name;
// `injected` marks a call whose failure strace made up (`(INJECTED)`). A
// call strace printed in two pieces (`<unfinished ...>`, then `<... resumed>`)
// is joined. Signals and exits are not calls and are left out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace talvoro::inject {

// One argument: the text as printed and, for a descriptor or a quoted
// string, what it stands for.
struct TracedArgument {
  std::string text;
  std::optional<int> fd;           // `7</x>` or `7`: 7
  std::string fdPath;              // `7</x>`: "/x"; `AT_FDCWD</x>`: "/x"
  std::optional<std::string> str;  // `"a\"b"...`: a"b (unescaped, as far as printed)
};

struct TracedCall {
  int pid = 0;
  std::string name;
  std::vector<TracedArgument> args;
  long long result = 0;    // -1 on failure; 0 when strace printed `?`
  std::string resultPath;  // a descriptor result shown as `3</x>`: "/x"
  std::string error;       // "EIO" and the like, empty on success
  bool injected = false;
};

// Parses strace's text; throws std::runtime_error naming a line that does
// not parse.
std::vector<TracedCall> parseStraceLog(const std::string& text);
std::vector<TracedCall> readStraceLog(const std::filesystem::path& file);

}  // namespace talvoro::inject
