#include "support/private_network.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace talvoro::test {
namespace {

// Brings "lo" up in the calling thread's network namespace; an error text, or
// an empty one.
std::string loopbackUp() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("socket: ") + std::strerror(errno);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  std::string error;
  if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
    error = std::string("SIOCGIFFLAGS lo: ") + std::strerror(errno);
  } else {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) {
      error = std::string("SIOCSIFFLAGS lo: ") + std::strerror(errno);
    }
  }
  ::close(fd);
  return error;
}

}  // namespace

bool runInPrivateNetwork(const std::function<void()>& body, std::string& whyNot) {
  bool ran = false;
  // A namespace is a property of the thread that unshares it (and of what it
  // starts), so the test's other threads keep the machine's network.
  std::thread worker([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      whyNot = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
      return;
    }
    whyNot = loopbackUp();
    if (!whyNot.empty()) return;
    ran = true;
    body();
  });
  worker.join();
  return ran;
}

}  // namespace talvoro::test
