// POSIX hosts install no interrupt handler yet: a signal ends the process
// with the temporary file left behind.
#include "base/interrupt_cleanup.h"

namespace talvoro {

void installInterruptCleanup() {}

void removeOnInterrupt(const std::string&) {}

}  // namespace talvoro
