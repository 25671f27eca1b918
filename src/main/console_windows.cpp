// Binary-mode standard streams on Windows hosts.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "main/console.h"

namespace talvoro {

void prepareConsole() {
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace talvoro
