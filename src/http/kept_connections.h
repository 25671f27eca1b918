// The cleartext connections libcurl keeps open between exchanges, watched for
// bytes that arrive while they are idle.
//
// A server may write to a kept connection after its response is complete: a
// stray line break, text, or the rest of a body longer than announced that
// arrives after the announced bytes were read. libcurl 7.88 reuses such a
// connection and takes those bytes for the start of the next response on it,
// which then fails ("Received HTTP/0.9 when not allowed"). So before every
// cleartext exchange the session screens the connections it knows to be
// kept: one that holds unread bytes is shut down (idle_socket.h) and
// forgotten, so that libcurl drops it, and when it could have carried this
// exchange (the same reuse key) the exchange takes a fresh connection.
// Connections without stray bytes are reused as before.
//
// Only cleartext HTTP/1.x connections are watched. Over TLS the bytes that
// wait on an idle connection are TLS records (a session ticket, an alert, a
// key update), which only the TLS library inside libcurl can read; and HTTP/2,
// spoken here over TLS only, sends frames on an idle connection by design.
//
// A connection is known to be kept when libcurl reports its socket after an
// exchange (CURLINFO_ACTIVESOCKET) and forgotten when libcurl closes that
// socket through close(), the session's CURLOPT_CLOSESOCKETFUNCTION; libcurl
// closes every socket of a connection that way, so no socket number is
// remembered past its life.
#pragma once

#include <curl/curl.h>

#include <map>
#include <string>

namespace talvoro {

class KeptConnections {
 public:
  // After an exchange: the connection on `socket` stays open for later
  // exchanges with `key`.
  void kept(curl_socket_t socket, std::string key);
  // Forgets `socket` and closes it; the result is libcurl's code (0 done).
  int close(curl_socket_t socket);
  // Before an exchange with `key`: shuts down and forgets every kept
  // connection that holds unread bytes. True when one of them had `key`, so
  // that the exchange must not take a kept connection.
  bool screen(const std::string& key);

 private:
  std::map<curl_socket_t, std::string> keys_;
};

}  // namespace talvoro
