#include <fmt/format.h>

#include "main/run.h"
#include "os/console.h"
#include "os/interrupt_cleanup.h"
#include "os/process.h"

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
