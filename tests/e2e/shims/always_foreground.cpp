// Preloaded into the program by a terminal test: tcgetpgrp() answers the
// caller's own process group, as if it were always in the terminal's
// foreground. A draw then goes ahead while the process is in fact in the
// background: the state that a move to the background between the check and
// the write leaves, which no test could time.
#include <unistd.h>

extern "C" pid_t tcgetpgrp(int) { return getpgrp(); }
