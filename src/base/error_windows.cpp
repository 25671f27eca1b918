// System error code mapping for Windows hosts.
#include <windows.h>

#include <string>

#include "base/error.h"

namespace talvoro {

bool isNotFoundCode(int osCode) { return isWindowsNotFoundCode(osCode); }

std::string systemMessage(int osCode) {
  char buffer[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(osCode), 0, buffer, sizeof buffer, nullptr);
  while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' ||
                        buffer[length - 1] == '.')) {
    --length;
  }
  return std::string(buffer, length);
}

}  // namespace talvoro
