// An HTTP/2 TLS server of nghttp2 on a loopback port (nghttpd serving a
// directory, or nghttpx in front of a backend of the test's own), run as a
// child process for the life of the object and stopped by its id when the
// object goes away.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace talvoro::test {

class Http2Server {
 public:
  // Starts `program` with `arguments`, in which "{port}" stands for the port
  // chosen, and waits up to 5 s until the port accepts connections.
  Http2Server(const std::string& program, std::vector<std::string> arguments);
  ~Http2Server();
  Http2Server(const Http2Server&) = delete;
  Http2Server& operator=(const Http2Server&) = delete;

  // "https://localhost:PORT" + path
  std::string url(const std::string& path) const;

  // True when `program` is on the PATH.
  static bool installed(const std::string& program);

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace talvoro::test
