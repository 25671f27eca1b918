// A TCP server of the tests' own on 127.0.0.1, for cases that need control of
// the raw bytes: stalls, malformed responses, proxies, counting connections.
//
// Every accepted connection is served by the handler on its own thread. Every
// wait of a connection is bounded and ends when the server stops; the
// destructor stops the server, closes every socket and joins every thread, so
// a test cannot hang on it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace talvoro::test {

class RawConnection {
 public:
  RawConnection(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {}

  // Reads through the blank line that ends a request head and returns the
  // head; empty when the peer closed, the server stops or 10 s pass first.
  std::string readHead();
  // Sends all of `bytes`; false when the peer is gone or the server stops.
  bool send(std::string_view bytes);
  // Waits until the peer has acknowledged every byte sent so far, so they
  // lie in its receive queue (or were read); false when the peer is gone,
  // the server stops or 10 s pass first.
  bool waitUntilDelivered();
  // Holds the connection open without answering until the peer closes it or
  // the server stops: a stalling server.
  void stall();
  // Connects to 127.0.0.1:`port` and copies bytes both ways, anything read
  // past the last head first, until either side closes or the server stops:
  // a proxy's tunnel. False when the connect fails.
  bool relayTo(int port);
  int fd() const { return fd_; }

 private:
  // Waits for `events` on the socket; false on stop or after `timeoutMs`.
  bool waitFor(short events, int timeoutMs);

  int fd_;
  int wakeFd_;
  std::string pending_;  // bytes read past the last head
};

class RawServer {
 public:
  using Handler = std::function<void(RawConnection&)>;

  explicit RawServer(Handler handler);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path
  std::string url(std::string_view path) const;
  // Connections accepted so far.
  int connectionCount() const { return connections_.load(); }

 private:
  void acceptLoop();

  Handler handler_;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::thread acceptThread_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<int> sockets_;
};

// The header lines of a request head, without the request line and the CR LF
// endings, in the order sent.
std::vector<std::string> headerLines(std::string_view head);
// The request line ("GET / HTTP/1.1").
std::string requestLine(std::string_view head);

}  // namespace talvoro::test
