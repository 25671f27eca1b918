#include <fmt/format.h>

#include "base/interrupt_cleanup.h"
#include "main/console.h"
#include "main/run.h"

int main() {
  talvoro::prepareConsole();
  talvoro::installInterruptCleanup();
  talvoro::Status error = talvoro::run();
  if (error) {
    fmt::print(stderr, "error: {}\n", error->message());
    return 1;
  }
  return 0;
}
