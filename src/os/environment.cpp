// One file for every platform: getenv is the same C library call on each.
#include "os/environment.h"

#include <cstdlib>

namespace talvoro {

std::optional<std::string> environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace talvoro
