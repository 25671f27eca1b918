// TCP sockets on 127.0.0.1 for tests: the one place that binds, listens on
// and probes loopback ports.
#pragma once

namespace talvoro::test {

// A TCP socket bound to a free port on 127.0.0.1, closed by the destructor.
// Throws std::runtime_error when the socket cannot be made. Move-only.
class LoopbackSocket {
 public:
  LoopbackSocket();
  LoopbackSocket(LoopbackSocket&& other) noexcept;
  LoopbackSocket& operator=(LoopbackSocket&&) = delete;
  ~LoopbackSocket();

  int fd() const { return fd_; }
  int port() const { return port_; }
  // Starts accepting connections, at most `backlog` waiting. Throws on failure.
  void listen(int backlog);
  // Hands the descriptor to the caller, who closes it.
  int release();

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port that refuses every connection: bound but never listening, and held
// for the life of the object so that no other test can take it meanwhile.
class ClosedPort {
 public:
  int port() const { return socket_.port(); }

 private:
  LoopbackSocket socket_;
};

// A port free at the time of the call, for a child process that must bind it
// itself; another process could take it first, so use ClosedPort where a
// held port will do.
int freePort();

// True when something accepts TCP connections on 127.0.0.1:`port`.
bool acceptsConnections(int port);

}  // namespace talvoro::test
