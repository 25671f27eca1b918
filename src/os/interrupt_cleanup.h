// Removal of the temporary file being written when the process is told to
// stop from outside.
//
// installInterruptCleanup() makes the interrupting signals (SIGINT, SIGTERM
// and SIGHUP; console control events on Windows) remove the file registered
// with setInterruptCleanupPath, if any, and then end the process the way the
// signal would have without the handler, so that callers still see it. A
// signal ignored when the process started stays ignored. One path at a time
// is registered, kept in storage set aside beforehand so that the handler
// needs no allocation; a path too long for it is not registered.
//
// Registering and unregistering belong with the creation, the rename and the
// removal of the file: an InterruptBlocker holds the interrupting signals
// back for its lifetime (they take effect when the outermost one ends), so
// the handler never removes a name that is not, or no longer, the run's own.
// Nothing here fails. Meant for the program's one thread of control.
#pragma once

#include <string_view>

namespace talvoro {

void installInterruptCleanup();

// Call with an InterruptBlocker alive.
void setInterruptCleanupPath(std::string_view path);
void clearInterruptCleanupPath();

class InterruptBlocker {
 public:
  InterruptBlocker();
  ~InterruptBlocker();
  InterruptBlocker(const InterruptBlocker&) = delete;
  InterruptBlocker& operator=(const InterruptBlocker&) = delete;
};

}  // namespace talvoro
