// Idle sockets looked at with recv(MSG_PEEK | MSG_DONTWAIT).
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "http/idle_socket.h"

namespace talvoro {
namespace {

// Enough for any stray bytes; a server that keeps sending is cut off by the
// shutdown all the same.
constexpr std::size_t kMaxDropped = 1024 * 1024;

ssize_t receiveNow(curl_socket_t socket, void* buffer, std::size_t size, int flags) {
  for (;;) {
    const ssize_t got = ::recv(socket, buffer, size, flags | MSG_DONTWAIT);
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace

bool holdsUnreadBytes(curl_socket_t socket) {
  char byte = 0;
  return receiveNow(socket, &byte, 1, MSG_PEEK) > 0;
}

void shutDown(curl_socket_t socket) {
  char buffer[16 * 1024];
  for (std::size_t dropped = 0; dropped < kMaxDropped;) {
    const ssize_t got = receiveNow(socket, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    dropped += static_cast<std::size_t>(got);
  }
  // Nothing left unread, so the peer gets a FIN, not a reset, and a later
  // look at the socket reads its end.
  (void)::shutdown(socket, SHUT_RDWR);
}

int closeSocket(curl_socket_t socket) { return ::close(socket) == 0 ? 0 : 1; }

}  // namespace talvoro
