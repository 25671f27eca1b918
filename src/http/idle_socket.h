// The socket under a connection that libcurl keeps open between exchanges,
// as the platform sees it.
//
// holdsUnreadBytes looks without taking anything and without waiting: true
// when bytes have arrived that nobody has read. shutDown makes the
// connection unusable for good: it reads and drops what has arrived (a
// bounded amount), then shuts the socket down both ways, so a request written
// to it fails before a byte leaves, and on POSIX hosts a later look reads it
// as ended; the descriptor stays open for its owner to close. closeSocket
// closes it as libcurl itself would, and returns libcurl's code for that (0
// done, 1 failed).
// Implemented per platform.
#pragma once

#include <curl/curl.h>

namespace talvoro {

bool holdsUnreadBytes(curl_socket_t socket);
void shutDown(curl_socket_t socket);
int closeSocket(curl_socket_t socket);

}  // namespace talvoro
