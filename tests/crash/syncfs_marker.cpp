// Preloaded into the program under test: syncfs runs as usual and, when it
// succeeded, asks for the marker attribute on the same descriptor, so that the
// recording file system sees the flush at its place among the operations.
// errno and the result are those of the real syncfs.
#include <dlfcn.h>
#include <sys/xattr.h>

#include <cerrno>

#include "crash/syncfs_marker.h"

extern "C" int syncfs(int fd) {
  using SyncFs = int (*)(int);
  static const SyncFs real = reinterpret_cast<SyncFs>(::dlsym(RTLD_NEXT, "syncfs"));
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  int result = real(fd);
  if (result == 0) {
    int saved = errno;
    (void)::fgetxattr(fd, talvoro::crash::kSyncfsMarker, nullptr, 0);
    errno = saved;
  }
  return result;
}
