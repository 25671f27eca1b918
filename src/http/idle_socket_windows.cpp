// Idle sockets looked at with ioctlsocket(FIONREAD): Winsock's recv takes
// MSG_PEEK but has no MSG_DONTWAIT.
#include <winsock2.h>

#include <algorithm>
#include <cstddef>

#include "http/idle_socket.h"

namespace talvoro {
namespace {

// Enough for any stray bytes; a server that keeps sending is cut off by the
// shutdown all the same.
constexpr std::size_t kMaxDropped = 1024 * 1024;

u_long unreadBytes(curl_socket_t socket) {
  u_long pending = 0;
  return ::ioctlsocket(socket, FIONREAD, &pending) == 0 ? pending : 0;
}

}  // namespace

bool holdsUnreadBytes(curl_socket_t socket) { return unreadBytes(socket) > 0; }

void shutDown(curl_socket_t socket) {
  char buffer[16 * 1024];
  for (std::size_t dropped = 0; dropped < kMaxDropped;) {
    const u_long pending = unreadBytes(socket);
    if (pending == 0) break;
    // Only what has arrived is read, so this never waits.
    const int size = static_cast<int>(std::min<u_long>(pending, sizeof buffer));
    const int got = ::recv(socket, buffer, size, 0);
    if (got <= 0) break;
    dropped += static_cast<std::size_t>(got);
  }
  (void)::shutdown(socket, SD_BOTH);
}

int closeSocket(curl_socket_t socket) { return ::closesocket(socket) == 0 ? 0 : 1; }

}  // namespace talvoro
