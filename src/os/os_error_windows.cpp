// System error code mapping for Windows hosts.
#include <windows.h>

#include <string>

#include "os/os_error.h"
#include "os/wide_text_windows.h"

namespace talvoro {

bool isNotFoundCode(int osCode) { return isWindowsNotFoundCode(osCode); }

bool isAlreadyExistsCode(int osCode) {
  return osCode == ERROR_FILE_EXISTS || osCode == ERROR_ALREADY_EXISTS;
}

// FormatMessageW's text in UTF-8, without the line break and full stop that
// end it, so that it reads as the tail of "OPERATION PATH: MESSAGE".
std::string systemMessage(int osCode) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, static_cast<DWORD>(osCode), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0) return "system error " + std::to_string(static_cast<unsigned long>(osCode));
  while (length > 0 && (buffer[length - 1] == L'\n' || buffer[length - 1] == L'\r' ||
                        buffer[length - 1] == L'.' || buffer[length - 1] == L' ')) {
    --length;
  }
  std::string message = fromWide(std::wstring_view(buffer, length));
  LocalFree(buffer);
  return message;
}

}  // namespace talvoro
