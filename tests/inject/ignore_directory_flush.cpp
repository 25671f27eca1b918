// Preloaded into the program for the fault-injection test's negative control:
// fsync of a directory reports success whatever happened, as the program did
// when it ignored the result of the flush after a rename. The check must then
// find a failed flush reported as success.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  int result = real(fd);
  struct stat info {};
  if (result != 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) return 0;
  return result;
}
