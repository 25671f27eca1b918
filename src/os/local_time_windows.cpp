// Local time on Windows hosts.
#include <time.h>

#include "os/local_time.h"

namespace talvoro {

std::tm localTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The C runtime's thread-safe form; its arguments are the other way round
  // from localtime_r's.
  localtime_s(&local, &now);
  return local;
}

}  // namespace talvoro
