// POSIX streams already write bytes unchanged.
#include "main/console.h"

namespace talvoro {

void prepareConsole() {}

}  // namespace talvoro
