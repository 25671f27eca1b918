// Removal of the temporary file being written when the run is stopped from
// outside: Ctrl+C, Ctrl+Break or closing the console window on Windows.
//
// The program writes at most one temporary file at a time. Its owner names it
// with removeOnInterrupt() once it is created and names none again before it
// closes or renames it; an interrupt in between removes it and then lets the
// process end as it would have. Implemented per platform (POSIX: nothing is
// installed yet, and both calls do nothing).
#pragma once

#include <string>

namespace talvoro {

// Installs the handler, once, before the first entry is processed.
void installInterruptCleanup();

// The file to remove on an interrupt; an empty path names none.
void removeOnInterrupt(const std::string& path);

}  // namespace talvoro
