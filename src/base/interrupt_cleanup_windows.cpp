// The console control handler of Windows hosts.
//
// Windows runs the handler on a thread of its own while the main thread goes
// on writing, so the handler does the one removal and nothing else: it takes
// the lock (and keeps it, so that no new file is named after it), deletes the
// named file and returns FALSE, which hands the event on to the default
// handler that ends the process. The temporary file is opened with
// FILE_SHARE_DELETE, so it can be deleted while the main thread holds it
// open; its name goes when the process's handle closes.
#include <windows.h>

#include <string>

#include "base/interrupt_cleanup.h"
#include "base/wide_text_windows.h"

namespace talvoro {
namespace {

SRWLOCK lock = SRWLOCK_INIT;

// Never destroyed: the handler may run while static objects are torn down.
std::wstring& namedFile() {
  static auto* path = new std::wstring();
  return *path;
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  AcquireSRWLockExclusive(&lock);
  if (!namedFile().empty()) DeleteFileW(namedFile().c_str());
  return FALSE;
}

}  // namespace

void installInterruptCleanup() {
  namedFile();  // allocated here, not on the handler's thread
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void removeOnInterrupt(const std::string& path) {
  std::wstring wide = toSystemPath(path);
  AcquireSRWLockExclusive(&lock);
  namedFile().swap(wide);
  ReleaseSRWLockExclusive(&lock);
}

}  // namespace talvoro
