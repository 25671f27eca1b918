#include "http/kept_connections.h"

#include <utility>

#include "http/idle_socket.h"

namespace talvoro {

void KeptConnections::kept(curl_socket_t socket, std::string key) {
  keys_[socket] = std::move(key);
}

int KeptConnections::close(curl_socket_t socket) {
  keys_.erase(socket);
  return closeSocket(socket);
}

bool KeptConnections::screen(const std::string& key) {
  bool fresh = false;
  for (auto it = keys_.begin(); it != keys_.end();) {
    if (!holdsUnreadBytes(it->first)) {
      ++it;
      continue;
    }
    shutDown(it->first);
    fresh = fresh || it->second == key;
    it = keys_.erase(it);
  }
  return fresh;
}

}  // namespace talvoro
