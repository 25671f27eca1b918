// Interrupt cleanup on Windows hosts: the console control handler for
// Ctrl+C, Ctrl+Break and the closing of the console window.
//
// Windows runs the handler on a thread of its own while the main thread goes
// on, so the handler does the one removal and nothing else: under the lock it
// deletes the registered file and keeps the lock, so that no other name is
// registered after it, then returns FALSE, which hands the event on to the
// default handler that ends the process. The temporary file is opened with
// FILE_SHARE_DELETE, so it can be deleted while the main thread holds it
// open; its name goes when the process's handle closes. InterruptBlocker
// holds the lock, so that the creation, the rename and the removal of the
// file are never cut in two by the handler.
#include <windows.h>

#include <string>

#include "os/interrupt_cleanup.h"
#include "os/wide_text_windows.h"

namespace talvoro {
namespace {

// Long enough for any path Windows takes ("\\?\" form included).
constexpr std::size_t kMaxPath = 32768;

// Reentrant, as nested InterruptBlockers need; made on first use, since
// blockers may run before the handler is installed (or without it, in tests).
CRITICAL_SECTION& lock() {
  static struct Lock {
    CRITICAL_SECTION section;
    Lock() { InitializeCriticalSection(&section); }
  } shared;
  return shared.section;
}

wchar_t cleanupPath[kMaxPath + 1];
bool cleanupArmed = false;

BOOL WINAPI onConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  EnterCriticalSection(&lock());  // never left: the process is ending
  if (cleanupArmed) (void)DeleteFileW(cleanupPath);
  cleanupArmed = false;
  return FALSE;
}

}  // namespace

void installInterruptCleanup() {
  (void)lock();  // made here, not first on the handler's thread
  (void)SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void setInterruptCleanupPath(std::string_view path) {
  const std::wstring wide = toSystemPath(path);
  EnterCriticalSection(&lock());
  cleanupArmed = false;
  if (wide.size() <= kMaxPath) {
    wide.copy(cleanupPath, wide.size());
    cleanupPath[wide.size()] = L'\0';
    cleanupArmed = true;
  }
  LeaveCriticalSection(&lock());
}

void clearInterruptCleanupPath() {
  EnterCriticalSection(&lock());
  cleanupArmed = false;
  LeaveCriticalSection(&lock());
}

InterruptBlocker::InterruptBlocker() { EnterCriticalSection(&lock()); }

InterruptBlocker::~InterruptBlocker() { LeaveCriticalSection(&lock()); }

}  // namespace talvoro
