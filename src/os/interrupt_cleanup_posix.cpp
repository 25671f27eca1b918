// Interrupt cleanup on POSIX hosts: signal handlers and the signal mask.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/interrupt_cleanup.h"

namespace talvoro {
namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kMaxPath = 4096;

// Written only by the main thread with the interrupts blocked there, read by
// the handler only on the main thread.
char cleanupPath[kMaxPath + 1];
volatile sig_atomic_t cleanupArmed = 0;
pthread_t mainThread;

int blockDepth = 0;
sigset_t maskBeforeBlocking;

sigset_t interruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kInterrupts) sigaddset(&set, signal);
  return set;
}

// Only async-signal-safe calls.
void onInterrupt(int signal) {
  const int savedErrno = errno;
  if (!pthread_equal(pthread_self(), mainThread)) {
    // Another thread (one of libcurl's) caught it: the main thread handles
    // it, once it no longer blocks it.
    (void)pthread_kill(mainThread, signal);
    errno = savedErrno;
    return;
  }
  if (cleanupArmed) (void)unlink(cleanupPath);
  cleanupArmed = 0;
  // The default action from now on; the signal, blocked while its handler
  // runs, takes it as soon as the handler returns.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  (void)sigaction(signal, &standard, nullptr);
  (void)raise(signal);
  errno = savedErrno;
}

}  // namespace

void installInterruptCleanup() {
  mainThread = pthread_self();
  struct sigaction handler {};
  handler.sa_handler = &onInterrupt;
  handler.sa_mask = interruptSet();
  handler.sa_flags = SA_RESTART;
  for (int signal : kInterrupts) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    (void)sigaction(signal, &handler, nullptr);
  }
}

void setInterruptCleanupPath(std::string_view path) {
  cleanupArmed = 0;
  if (path.size() > kMaxPath) return;
  std::memcpy(cleanupPath, path.data(), path.size());
  cleanupPath[path.size()] = '\0';
  cleanupArmed = 1;
}

void clearInterruptCleanupPath() { cleanupArmed = 0; }

InterruptBlocker::InterruptBlocker() {
  if (blockDepth++ > 0) return;
  const sigset_t set = interruptSet();
  (void)pthread_sigmask(SIG_BLOCK, &set, &maskBeforeBlocking);
}

InterruptBlocker::~InterruptBlocker() {
  if (--blockDepth > 0) return;
  (void)pthread_sigmask(SIG_SETMASK, &maskBeforeBlocking, nullptr);
}

}  // namespace talvoro
