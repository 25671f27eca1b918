#include "support/http_server.h"

#include <chrono>
#include <stdexcept>

namespace talvoro::test {

int startOnLoopback(httplib::Server& server, std::thread& thread) {
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread = std::thread([&server] { server.listen_after_bind(); });
  // The socket listens from bind on, so connections queue until the loop runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server.is_running()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      throw std::runtime_error("the test server's loop did not start within 10 s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port;
}

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void HttpServer::start() { port_ = startOnLoopback(server_, thread_); }

std::string HttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace talvoro::test
