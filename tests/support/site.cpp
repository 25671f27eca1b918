#include "support/site.h"

#include <memory>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "http/status_text.h"
#include "support/digest.h"

namespace talvoro::test {
namespace {

// The request target of a request head ("GET /x?y HTTP/1.1" -> "/x?y").
std::string targetOf(const std::string& head) {
  const std::string line = requestLine(head);
  const std::size_t start = line.find(' ') + 1;
  return line.substr(start, line.find(' ', start) - start);
}

// Shared by every copy of the behaviour, so that a large body is not copied
// for each request.
Behaviour sendAndKeep(std::string bytes) {
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  return [shared](RawConnection& c) { return c.send(*shared); };
}

// Sends `bytes` and hangs up.
Behaviour sendAndHangUp(std::string bytes) {
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  return [shared](RawConnection& c) {
    (void)c.send(*shared);
    return false;
  };
}

}  // namespace

std::string responseHead(int status, std::string_view reason, std::string_view fields) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n" +
         std::string(fields) + "\r\n";
}

std::string lengthField(std::size_t length) {
  return "Content-Length: " + std::to_string(length) + "\r\n";
}

Behaviour respond(int status, std::string_view reason, std::string body, std::string fields) {
  return sendAndKeep(responseHead(status, reason, fields + lengthField(body.size())) + body);
}

Behaviour ok(std::string body) { return respond(200, "OK", std::move(body)); }

Behaviour okThenClose(std::string body) {
  Behaviour answer = respond(200, "OK", std::move(body), "Connection: close\r\n");
  return [answer](RawConnection& c) {
    (void)answer(c);
    return false;
  };
}

Behaviour withStatus(int status) { return respond(status, standardReasonPhrase(status), ""); }

Behaviour cutOff(std::string body, std::size_t sent) {
  return sendAndHangUp(responseHead(200, "OK", lengthField(body.size())) + body.substr(0, sent));
}

Behaviour stallInBody(std::string body, std::size_t sent) {
  auto bytes = std::make_shared<const std::string>(
      responseHead(200, "OK", lengthField(body.size())) + body.substr(0, sent));
  return [bytes](RawConnection& c) {
    if (c.send(*bytes)) c.stall();
    return false;
  };
}

Behaviour chunked(std::string body, std::string fields, std::string trailers) {
  constexpr std::size_t kChunk = 64 * 1024 + 3;  // odd, so chunks never line up with buffers
  std::string bytes = responseHead(200, "OK", "Transfer-Encoding: chunked\r\n" + fields);
  for (std::size_t at = 0; at < body.size(); at += kChunk) {
    const std::string_view piece = std::string_view(body).substr(at, kChunk);
    bytes += fmt::format("{:x}\r\n", piece.size());
    bytes.append(piece);
    bytes += "\r\n";
  }
  bytes += "0\r\n" + trailers + "\r\n";
  return sendAndKeep(std::move(bytes));
}

Behaviour closeDelimited(std::string body) {
  return sendAndHangUp(responseHead(200, "OK", "Connection: close\r\n") + body);
}

Behaviour paced(std::string body, std::size_t piece, std::chrono::milliseconds pause) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  return [shared, piece, pause](RawConnection& c) {
    const std::string& all = *shared;
    if (!c.send(responseHead(200, "OK", lengthField(all.size())))) return false;
    for (std::size_t at = 0; at < all.size(); at += piece) {
      std::this_thread::sleep_for(pause);
      if (!c.send(std::string_view(all).substr(at, piece))) return false;
    }
    return true;
  };
}

Site::Site() : server_([this](RawConnection& c) { serve(c); }) {}

void Site::route(const std::string& target, Behaviour behaviour) {
  std::lock_guard lock(mutex_);
  routes_[target] = std::move(behaviour);
}

void Site::publish(const std::string& target, const std::string& body, std::string digest) {
  if (digest.empty()) digest = digestOf(body);
  route(target + ".sha256", ok(digest + "\n"));
  route(target, ok(body));
}

std::vector<std::string> Site::requests() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> targets;
  for (const auto& [connection, target] : requests_) targets.push_back(target);
  return targets;
}

std::vector<std::string> Site::numberedRequests() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> numbered;
  for (const auto& [connection, target] : requests_) {
    numbered.push_back(std::to_string(connection) + " " + target);
  }
  return numbered;
}

void Site::serve(RawConnection& connection) {
  int number = 0;
  {
    std::lock_guard lock(mutex_);
    number = ++connections_;
  }
  for (;;) {
    const std::string head = connection.readHead();
    if (head.empty()) return;
    const std::string target = targetOf(head);
    Behaviour behaviour;
    {
      std::lock_guard lock(mutex_);
      requests_.emplace_back(number, target);
      auto found = routes_.find(target);
      if (found != routes_.end()) behaviour = found->second;
    }
    if (!behaviour) behaviour = withStatus(404);
    if (!behaviour(connection)) return;
  }
}

}  // namespace talvoro::test
