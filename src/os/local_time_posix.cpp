// Local time on POSIX hosts.
#include <time.h>

#include "os/local_time.h"

namespace talvoro {

std::tm localTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return local;
}

}  // namespace talvoro
