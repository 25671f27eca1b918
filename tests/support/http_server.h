// A real HTTP server on 127.0.0.1 (cpp-httplib) on a free port, serving from a
// background thread for the lifetime of the object.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace talvoro::test {

// Binds `server` to 127.0.0.1 on a free port, serves from `thread` and
// returns the port once the serving loop runs: a stop() before that would be
// lost (cpp-httplib stops only a running loop) and the join would hang.
// Throws std::runtime_error when no port can be bound or the loop does not
// start within 10 s.
int startOnLoopback(httplib::Server& server, std::thread& thread);

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();  // stops the server and joins its thread

  // Register handlers before start().
  httplib::Server& server() { return server_; }
  // Binds to 127.0.0.1 on a free port and starts serving.
  void start();

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path
  std::string url(const std::string& path) const;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace talvoro::test
