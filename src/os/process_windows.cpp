// Process facts on Windows hosts.
#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "os/os_error.h"
#include "os/process.h"
#include "os/wide_text_windows.h"

namespace talvoro {
namespace {

Error lastError(std::string_view operation, std::string_view path) {
  return osError(operation, path, static_cast<int>(GetLastError()));
}

// GetModuleFileNameW cuts the name to the buffer without saying how long it
// is: the buffer grows until the name fits.
Result<std::wstring> moduleFileName() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return fail(lastError("GetModuleFileNameW", "of the executable"));
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    if (name.size() >= 32768) {  // the longest path Windows has
      return fail(osError("GetModuleFileNameW", "of the executable", ERROR_INSUFFICIENT_BUFFER));
    }
    name.resize(name.size() * 2);
  }
}

// "\\?\C:\x" -> "C:\x", "\\?\UNC\host\share\x" -> "\\host\share\x".
std::wstring withoutDevicePrefix(std::wstring path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\" + path.substr(7);
  if (path.starts_with(L"\\\\?\\")) return path.substr(4);
  return path;
}

}  // namespace

// DLLs from the system directory alone, first: a file that another account
// put beside the program (which the account that runs it may write to) is
// never loaded. Then standard output and error in binary mode, so that a
// line ends in a line feed alone, as on POSIX hosts. The lines are UTF-8:
// redirected they stay so, and a console window is told to show them as
// UTF-8.
void prepareProcess() {
  (void)SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
  DWORD mode = 0;
  const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
                       GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
  if (console) (void)SetConsoleOutputCP(CP_UTF8);
}

Result<std::string> resolvedExecutablePath() {
  auto name = moduleFileName();
  if (!name) return fail(name.error());
  const std::string shown = fromWide(*name);
  // The final path of an open handle has every link and junction resolved.
  HANDLE handle = CreateFileW(toSystemPath(shown).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(lastError("open", shown));
  std::wstring resolved(MAX_PATH, L'\0');
  DWORD length = 0;
  for (;;) {
    length = GetFinalPathNameByHandleW(handle, resolved.data(), static_cast<DWORD>(resolved.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length < resolved.size()) break;
    resolved.resize(length);  // the size it needs, terminator included
  }
  const DWORD code = GetLastError();
  CloseHandle(handle);
  if (length == 0) return fail(osError("GetFinalPathNameByHandleW", shown, static_cast<int>(code)));
  resolved.resize(length);
  return fromWide(withoutDevicePrefix(std::move(resolved)));
}

// In the extended form too, so that the directory is the one the program's
// other calls name; the working directory then reads back with its prefix,
// which nothing here relies on: every path the program opens is absolute.
Status changeWorkingDirectory(const std::string& path) {
  if (path.find('\0') != std::string::npos) return osError("chdir", path, ERROR_INVALID_NAME);
  if (!SetCurrentDirectoryW(toSystemPath(path).c_str())) return lastError("chdir", path);
  return std::nullopt;
}

}  // namespace talvoro
