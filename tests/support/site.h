// A site on loopback that publishes files as the servers the program syncs
// from do: each body at its target, and at the target plus ".sha256" its
// digest and a line feed. Built on the tests' raw server (raw_server.h), so a
// target may get any other answer as well, broken ones included.
//
// Answers are looked up by request target as sent ("/path?query"); anything
// not routed is a 404. A connection is kept from one answer to the next until
// an answer hangs up. Routes may change while the site serves; the site
// serves from construction to destruction, and stops and joins every
// connection first when it goes away.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/raw_server.h"

namespace talvoro::test {

// What the site does with one request; true keeps the connection for the
// next request, false hangs up.
using Behaviour = std::function<bool(RawConnection&)>;

// "HTTP/1.1 STATUS REASON", the header lines `fields` (each ending in CR LF)
// and the blank line.
std::string responseHead(int status, std::string_view reason, std::string_view fields);
std::string lengthField(std::size_t length);

// A whole response: `body` with its Content-Length after `fields`.
Behaviour respond(int status, std::string_view reason, std::string body, std::string fields = {});
Behaviour ok(std::string body);
// `body` in a response that says "Connection: close", after which the site
// hangs up, as a server does at its limit of requests per connection.
Behaviour okThenClose(std::string body);
// An empty response with `status` and its standard reason phrase.
Behaviour withStatus(int status);
// Announces `body` whole, sends its first `sent` bytes and hangs up.
Behaviour cutOff(std::string body, std::size_t sent);
// Announces `body` whole, sends its first `sent` bytes and holds the line
// until the client hangs up or the site stops.
Behaviour stallInBody(std::string body, std::size_t sent);

// `body` in chunks of the chunked transfer coding, `fields` (such as a
// Content-Length, which the coding overrides) in the head and `trailers`
// (header lines, each ending in CR LF) after the last chunk.
Behaviour chunked(std::string body, std::string fields = {}, std::string trailers = {});
// `body` without a length, delimited by the end of the connection, which the
// site closes after it.
Behaviour closeDelimited(std::string body);

// Announces `body` whole and sends it `piece` bytes at a time, `pause` before
// each piece, until it is sent or the client hangs up.
Behaviour paced(std::string body, std::size_t piece, std::chrono::milliseconds pause);

class Site {
 public:
  Site();
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  // Answers requests for `target` with `behaviour` from now on.
  void route(const std::string& target, Behaviour behaviour);
  // `body` at `target` and, at `target` + ".sha256", `digest` (the body's
  // own when empty) and a line feed.
  void publish(const std::string& target, const std::string& body, std::string digest = {});

  // "http://127.0.0.1:PORT" + target
  std::string url(const std::string& target) const { return server_.url(target); }
  int port() const { return server_.port(); }
  int connectionCount() const { return server_.connectionCount(); }
  // The targets requested so far, in order.
  std::vector<std::string> requests() const;
  // The same, each after the number of the connection that carried it (from
  // 1, in the order the connections were served): "2 /x.sha256".
  std::vector<std::string> numberedRequests() const;

 private:
  void serve(RawConnection& connection);

  mutable std::mutex mutex_;
  std::map<std::string, Behaviour> routes_;
  std::vector<std::pair<int, std::string>> requests_;  // connection, target
  int connections_ = 0;                                // served so far
  RawServer server_;  // last: stopped, and its threads joined, first
};

}  // namespace talvoro::test
