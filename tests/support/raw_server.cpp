#include "support/raw_server.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "support/loopback.h"

namespace talvoro::test {

bool RawConnection::waitFor(short events, int timeoutMs) {
  pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (fds[1].revents & POLLIN) != 0) return false;
    return true;
  }
}

std::string RawConnection::readHead() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (const std::size_t blank = pending_.find("\r\n\r\n"); blank != std::string::npos) {
      std::string head = pending_.substr(0, blank + 4);
      pending_.erase(0, blank + 4);
      return head;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !waitFor(POLLIN, static_cast<int>(left.count()))) return {};
    char buffer[4096];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) return {};
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (!waitFor(POLLOUT, 10'000)) return false;
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool RawConnection::waitUntilDelivered() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    int unacknowledged = 0;  // sent, or waiting to be, and not yet acknowledged
    if (::ioctl(fd_, SIOCOUTQ, &unacknowledged) != 0) return false;
    if (unacknowledged == 0) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    // Loopback acknowledges within microseconds: look again a millisecond
    // later, unless the peer hangs up or the server stops first.
    pollfd fds[2] = {{fd_, 0, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, 1) > 0) return false;
  }
}

void RawConnection::stall() {
  char buffer[4096];
  while (waitFor(POLLIN, 60'000)) {
    if (::recv(fd_, buffer, sizeof buffer, 0) <= 0) return;
  }
}

bool RawConnection::relayTo(int port) {
  const int other = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (other < 0 || ::connect(other, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (other >= 0) ::close(other);
    return false;
  }
  bool open = pending_.empty() || ::send(other, pending_.data(), pending_.size(), MSG_NOSIGNAL) ==
                                      static_cast<ssize_t>(pending_.size());
  pending_.clear();
  char buffer[16384];
  while (open) {
    pollfd fds[3] = {{fd_, POLLIN, 0}, {other, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 3, 60'000) <= 0 || (fds[2].revents & POLLIN) != 0) break;
    for (int from = 0; from < 2 && open; ++from) {
      if (fds[from].revents == 0) continue;
      const int source = from == 0 ? fd_ : other;
      const int target = from == 0 ? other : fd_;
      const ssize_t got = ::recv(source, buffer, sizeof buffer, 0);
      open = got > 0 && ::send(target, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) == got;
    }
  }
  ::close(other);
  return true;
}

RawServer::RawServer(Handler handler) : handler_(std::move(handler)) {
  if (::pipe(wakePipe_) != 0) throw std::runtime_error("pipe failed");
  LoopbackSocket socket;
  socket.listen(64);
  port_ = socket.port();
  listenFd_ = socket.release();
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

RawServer::~RawServer() {
  const char wake = 'x';
  (void)!::write(wakePipe_[1], &wake, 1);  // the pipe stays readable: every wait ends
  acceptThread_.join();
  {
    std::lock_guard lock(mutex_);
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& worker : workers_) worker.join();
  for (int fd : sockets_) ::close(fd);
  ::close(listenFd_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
}

std::string RawServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void RawServer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno == EINTR) continue;
    if ((fds[1].revents & POLLIN) != 0) return;
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    ++connections_;
    std::lock_guard lock(mutex_);
    sockets_.push_back(fd);
    workers_.emplace_back([this, fd] {
      RawConnection connection(fd, wakePipe_[0]);
      handler_(connection);
      ::shutdown(fd, SHUT_RDWR);  // closed by the destructor, so the number is not reused
    });
  }
}

std::vector<std::string> headerLines(std::string_view head) {
  std::vector<std::string> lines;
  std::size_t start = head.find("\r\n");
  while (start != std::string_view::npos) {
    start += 2;
    const std::size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos || end == start) break;
    lines.emplace_back(head.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::string requestLine(std::string_view head) {
  return std::string(head.substr(0, head.find("\r\n")));
}

}  // namespace talvoro::test
