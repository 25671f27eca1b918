#include <fmt/format.h>

#include "base/console.h"
#include "base/interrupt_cleanup.h"
#include "base/process.h"
#include "main/run.h"

int main() {
  // Before anything is opened, so that no file of the run takes the place of
  // a closed standard stream.
  talvoro::prepareProcess();
  talvoro::installInterruptCleanup();
  talvoro::Status error = talvoro::run();
  if (error) {
    talvoro::printErr(fmt::format("error: {}\n", error->message()));
    return 1;
  }
  return 0;
}
