// Sets the process umask for the life of the object, then restores the one
// before; a program started meanwhile inherits it.
#pragma once

#include <sys/stat.h>

namespace talvoro::test {

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

}  // namespace talvoro::test
