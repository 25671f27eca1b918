#include "http/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "base/url.h"
#include "http/gzip_decoder.h"
#include "support/compress.h"
#include "support/http2_server.h"
#include "support/http_server.h"
#include "support/loopback.h"
#include "support/raw_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_data.h"
#include "support/tls_server.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using test::Http2Server;
using test::RawConnection;
using test::RawServer;
using test::ScopedEnv;

constexpr std::string_view kUserAgent = "talvoro-test/1.0";
// A bound that guards against a hang is this multiple of the limit that
// should end the wait, so that it holds on a loaded two-core machine.
constexpr int kHangFactor = 5;

// Takes every body chunk.
class Collector final : public ResponseHandler {
 public:
  bool onResponse(const ResponseHead&) override { return true; }
  Status onBody(std::span<const char> chunk) override {
    body.append(chunk.data(), chunk.size());
    largestChunk = std::max(largestChunk, chunk.size());
    return std::nullopt;
  }
  std::string body;
  std::size_t largestChunk = 0;
};

struct Fetched {
  std::expected<ResponseHead, SendFailure> result;
  std::string body;

  bool ok() const { return result.has_value(); }
  std::string message() const { return result ? std::string() : result.error().error.message(); }
  SendFailure::Stage stage() const { return result.error().stage; }
};

Fetched fetch(HttpClient& client, const std::string& url, std::string_view userAgent = kUserAgent) {
  Result<Url> parsed = parseUrl(url);
  if (!parsed) return {std::unexpected(SendFailure{SendFailure::Stage::send, parsed.error()}), {}};
  Collector collector;
  auto result = client.get(*parsed, {std::string(userAgent)}, collector);
  return {std::move(result), std::move(collector.body)};
}

std::string sendError(const std::string& url, const std::string& cause) {
  return "Get \"" + url + "\": " + cause;
}

std::string okResponse(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

// A raw server answering every request of every connection with what
// `respond` returns for its head, and recording the heads.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::function<std::string(const std::string&)> respond)
      : respond_(std::move(respond)), server_([this](RawConnection& connection) {
          for (std::string head; !(head = connection.readHead()).empty();) {
            record(head);
            if (!connection.send(respond_(head))) return;
          }
        }) {}
  explicit ScriptedServer(std::string response)
      : ScriptedServer([response](const std::string&) { return response; }) {}

  std::string url(std::string_view path) const { return server_.url(path); }
  int port() const { return server_.port(); }
  int connectionCount() const { return server_.connectionCount(); }
  std::vector<std::string> heads() {
    std::lock_guard lock(mutex_);
    return heads_;
  }

 private:
  void record(const std::string& head) {
    std::lock_guard lock(mutex_);
    heads_.push_back(head);
  }

  std::function<std::string(const std::string&)> respond_;
  std::mutex mutex_;
  std::vector<std::string> heads_;
  RawServer server_;  // last: stops before the members it uses go away
};

std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Every test starts without proxies or trust settings from the environment.
class HttpClientTest : public ::testing::Test {
 protected:
  ScopedEnv httpProxy_{"HTTP_PROXY", std::nullopt};
  ScopedEnv httpProxyLower_{"http_proxy", std::nullopt};
  ScopedEnv httpsProxy_{"HTTPS_PROXY", std::nullopt};
  ScopedEnv httpsProxyLower_{"https_proxy", std::nullopt};
  ScopedEnv noProxy_{"NO_PROXY", std::nullopt};
  ScopedEnv noProxyLower_{"no_proxy", std::nullopt};
  ScopedEnv certFile_{"SSL_CERT_FILE", std::nullopt};
  ScopedEnv certDir_{"SSL_CERT_DIR", std::nullopt};
};

TEST_F(HttpClientTest, RequestCarriesOnlyTheConventionalHeaders) {
  ScriptedServer server(okResponse("ok"));
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  struct Row {
    std::string url;
    std::string userAgent;
    std::string requestLine;
    std::vector<std::string> headers;
  } rows[] = {
      {"http://" + host + "/file?x=1#fragment",
       "ua/1 (x)",
       "GET /file?x=1 HTTP/1.1",
       {"Host: " + host, "User-Agent: ua/1 (x)", "Accept-Encoding: gzip"}},
      {"http://" + host,
       "ua",
       "GET / HTTP/1.1",
       {"Host: " + host, "User-Agent: ua", "Accept-Encoding: gzip"}},
      {"http://" + host + "/a", "", "GET /a HTTP/1.1", {"Host: " + host, "Accept-Encoding: gzip"}},
      {"http://us%20er:p%40ss@" + host + "/",
       "ua",
       "GET / HTTP/1.1",
       {"Host: " + host, "Authorization: Basic dXMgZXI6cEBzcw==", "User-Agent: ua",
        "Accept-Encoding: gzip"}},
      {"http://user@" + host + "/",
       "ua",
       "GET / HTTP/1.1",
       {"Host: " + host, "Authorization: Basic dXNlcjo=", "User-Agent: ua",
        "Accept-Encoding: gzip"}},
      {"http://" + host + "/a b/\xC3\xBC/../c\"d",
       "ua",
       "GET /a%20b/%C3%BC/../c%22d HTTP/1.1",
       {"Host: " + host, "User-Agent: ua", "Accept-Encoding: gzip"}},
      {"http://" + host + "/p%41th/[x]?q=%zz&r=[1]|2",
       "ua",
       "GET /p%41th/[x]?q=%zz&r=[1]%7C2 HTTP/1.1",
       {"Host: " + host, "User-Agent: ua", "Accept-Encoding: gzip"}},
      {"http://" + host + "/tab",
       "with\ttab",
       "GET /tab HTTP/1.1",
       {"Host: " + host, "User-Agent: with\ttab", "Accept-Encoding: gzip"}},
  };
  HttpClient client(5s);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url + " agent \"" + row.userAgent + "\"");
    const std::size_t before = server.heads().size();
    Fetched fetched = fetch(client, row.url, row.userAgent);
    ASSERT_TRUE(fetched.ok()) << fetched.message();
    EXPECT_EQ(fetched.result->statusCode, 200);
    EXPECT_EQ(fetched.body, "ok");
    const std::vector<std::string> heads = server.heads();
    ASSERT_EQ(heads.size(), before + 1);
    EXPECT_EQ(test::requestLine(heads.back()), row.requestLine);
    EXPECT_EQ(sorted(test::headerLines(heads.back())), sorted(row.headers));
  }
}

TEST_F(HttpClientTest, UserAgentWithAControlCharacterIsRefusedBeforeAnyTraffic) {
  ScriptedServer server(okResponse("ok"));
  const std::string url = server.url("/x");
  HttpClient client(5s);
  for (std::string_view agent :
       {"ua\r\nX-Injected: 1"sv, "ua\n"sv, "a\0b"sv, "del\x7f"sv, "bell\x07"sv, "\x1b[31m"sv}) {
    SCOPED_TRACE(std::string(agent));
    Fetched fetched = fetch(client, url, agent);
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.stage(), SendFailure::Stage::send);
    EXPECT_EQ(fetched.message(), sendError(url, "user agent contains a control character"));
  }
  EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(HttpClientTest, UrlsThatCannotBeSentFailBeforeAnyTraffic) {
  ScriptedServer server(okResponse("ok"));
  const std::string port = std::to_string(server.port());
  struct Row {
    std::string url;
    std::string message;
  } rows[] = {
      {"http:///x", sendError("http:///x", "no Host in request URL")},
      {"https://u:secret@/x", sendError("https://u:***@/x", "no Host in request URL")},
      {"ftp://127.0.0.1:" + port + "/x",
       sendError("ftp://127.0.0.1:" + port + "/x", "unsupported protocol scheme \"ftp\"")},
      {"/relative", sendError("/relative", "unsupported protocol scheme \"\"")},
  };
  HttpClient client(5s);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    Fetched fetched = fetch(client, row.url);
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.stage(), SendFailure::Stage::send);
    EXPECT_EQ(fetched.message(), row.message);
  }
  EXPECT_EQ(server.connectionCount(), 0);
}

// /hop/N redirects to /hop/N-1; /hop/0 answers "done". Each request's
// User-Agent and Referer are recorded.
class RedirectServer {
 public:
  RedirectServer() {
    server_.server().Get(R"(/hop/(\d+))",
                         [this](const httplib::Request& req, httplib::Response& res) {
                           record(req);
                           const int n = std::stoi(req.matches[1]);
                           if (n == 0) {
                             res.set_content("done", "application/octet-stream");
                           } else {
                             res.set_redirect("/hop/" + std::to_string(n - 1), 302);
                           }
                         });
    server_.server().Get(R"(/status/(\d+))",
                         [this](const httplib::Request& req, httplib::Response& res) {
                           record(req);
                           res.status = std::stoi(req.matches[1]);
                           res.set_header("Location", "/hop/0");
                         });
    server_.server().Get("/bare302",
                         [](const httplib::Request&, httplib::Response& res) { res.status = 302; });
    server_.server().Get("/badlocation", [](const httplib::Request&, httplib::Response& res) {
      res.status = 301;
      res.set_header("Location", "http://[::1/x");
    });
    server_.server().Get("/auth/relative", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/auth/seen", 307);
    });
    server_.server().Get("/auth/absolute", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(url("/auth/seen"), 308);
    });
    server_.server().Get("/auth/seen", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content(req.get_header_value("Authorization"), "application/octet-stream");
    });
    server_.start();
  }

  std::string url(const std::string& path) const { return server_.url(path); }
  std::vector<std::pair<std::string, std::string>> seen() {
    std::lock_guard lock(mutex_);
    return seen_;  // (User-Agent, Referer or "-")
  }

 private:
  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    seen_.emplace_back(req.get_header_value("User-Agent"),
                       req.has_header("Referer") ? req.get_header_value("Referer") : "-");
  }

  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> seen_;
  test::HttpServer server_;  // last: stops before the members it uses go away
};

TEST_F(HttpClientTest, NineRedirectsAreFollowedWithUserAgentAndReferer) {
  RedirectServer server;
  HttpClient client(10s);
  Fetched fetched = fetch(client, server.url("/hop/9"));
  ASSERT_TRUE(fetched.ok()) << fetched.message();
  EXPECT_EQ(fetched.body, "done");
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("request " + std::to_string(i + 1));
    EXPECT_EQ(seen[i].first, kUserAgent);
    EXPECT_EQ(seen[i].second, i == 0 ? "-" : server.url("/hop/" + std::to_string(10 - i)));
  }
}

TEST_F(HttpClientTest, TenthRedirectStopsTheCallNamingTheLocationNotFollowed) {
  RedirectServer server;
  HttpClient client(10s);
  Fetched fetched = fetch(client, server.url("/hop/10"));
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.stage(), SendFailure::Stage::send);
  EXPECT_EQ(fetched.message(), sendError(server.url("/hop/0"), "stopped after 10 redirects"));
  EXPECT_EQ(server.seen().size(), 10u);
}

TEST_F(HttpClientTest, OnlyRedirectStatusesWithALocationAreFollowed) {
  RedirectServer server;
  struct Row {
    std::string path;
    long finalStatus;
    std::string finalText;
  } rows[] = {
      {"/status/301", 200, "200 OK"},
      {"/status/302", 200, "200 OK"},
      {"/status/303", 200, "200 OK"},
      {"/status/307", 200, "200 OK"},
      {"/status/308", 200, "200 OK"},
      {"/status/300", 300, "300 Multiple Choice"},  // the server's own phrase
      {"/status/304", 304, "304 Not Modified"},
      {"/status/201", 201, "201 Created"},
      {"/bare302", 302, "302 Found"},
  };
  HttpClient client(10s);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    Fetched fetched = fetch(client, server.url(row.path));
    ASSERT_TRUE(fetched.ok()) << fetched.message();
    EXPECT_EQ(fetched.result->statusCode, row.finalStatus);
    EXPECT_EQ(fetched.result->statusText, row.finalText);
  }
}

TEST_F(HttpClientTest, EmptyOrBlankLocationIsNoLocation) {
  for (const std::string field : {"Location:", "Location: ", "Location: \t  \t"}) {
    SCOPED_TRACE(field);
    ScriptedServer server("HTTP/1.1 302 Found\r\n" + field + "\r\nContent-Length: 0\r\n\r\n");
    HttpClient client(5s);
    Fetched fetched = fetch(client, server.url("/moved"));
    ASSERT_TRUE(fetched.ok()) << fetched.message();
    EXPECT_EQ(fetched.result->statusCode, 302);
    EXPECT_EQ(fetched.result->statusText, "302 Found");
    EXPECT_EQ(server.heads().size(), 1u);
  }
}

TEST_F(HttpClientTest, LocationThatDoesNotParseFailsTheSend) {
  RedirectServer server;
  HttpClient client(10s);
  Fetched fetched = fetch(client, server.url("/badlocation"));
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.stage(), SendFailure::Stage::send);
  EXPECT_TRUE(fetched.message().starts_with(
      sendError(server.url("/badlocation"), "bad Location header: parse \"http://[::1/x\": ")))
      << fetched.message();
}

TEST_F(HttpClientTest, AuthorizationFollowsTheUserInfoOfEachRequest) {
  RedirectServer server;
  const std::string withUser = "http://u:p%40w@" + server.url("/").substr(7);
  struct Row {
    std::string path;
    std::string authorization;  // as the redirect target saw it
  } rows[] = {
      // A relative Location keeps the base's user information.
      {"auth/relative", "Basic dTpwQHc="},
      // An absolute Location without user information sends none.
      {"auth/absolute", ""},
  };
  HttpClient client(10s);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    Fetched fetched = fetch(client, withUser + row.path);
    ASSERT_TRUE(fetched.ok()) << fetched.message();
    EXPECT_EQ(fetched.body, row.authorization);
    // The Referer names the previous URL without its user information.
    EXPECT_EQ(server.seen().back().second, server.url("/" + row.path));
  }
}

TEST_F(HttpClientTest, HttpsToHttpRedirectSendsNoReferer) {
  test::TempDir dir;
  const test::TestCertificates certificates = test::makeTestCertificates(dir.path());
  ScopedEnv trust("SSL_CERT_FILE", certificates.caFile);
  RedirectServer plain;
  test::HttpsServer tls(certificates);
  tls.server().Get("/down", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.url("/hop/0"), 302);
  });
  tls.server().Get("/up", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/seen", 302);
  });
  tls.server().Get("/seen", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Referer"), "application/octet-stream");
  });
  tls.start();

  HttpClient client(10s);
  Fetched down = fetch(client, tls.url("/down"));
  ASSERT_TRUE(down.ok()) << down.message();
  EXPECT_EQ(down.body, "done");
  EXPECT_EQ(plain.seen().back().second, "-");

  Fetched up = fetch(client, tls.url("/up"));
  ASSERT_TRUE(up.ok()) << up.message();
  EXPECT_EQ(up.body, tls.url("/up"));
}

// A 200 response carrying `body` after the header lines `fields`.
std::string codedResponse(std::string_view fields, std::string_view body) {
  return "HTTP/1.1 200 OK\r\n" + std::string(fields) +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// The body a server sends for the request `head`, by its request target:
// "/N" serves rows[N].
template <typename Row>
std::string servedRow(const Row* rows, const std::string& head) {
  const std::string target = test::requestLine(head).substr(5);
  const std::size_t index = std::stoul(target.substr(0, target.find(' ')));
  return codedResponse(rows[index].fields, rows[index].sent);
}

TEST_F(HttpClientTest, OnlyAGzipCodedBodyIsDecodedAndEveryMemberOfIt) {
  const std::string large = test::patternedBytes(3 * test::kMiB + 7);
  const std::string deflated = test::zlibDeflate("deflated text\n");
  const std::string gzipped = test::gzipMember("decoded text\n");
  struct Row {
    std::string name;
    std::string fields;
    std::string sent;
    std::string received;
  } rows[] = {
      {"gzip", "Content-Encoding: gzip\r\n", gzipped, "decoded text\n"},
      {"letter case", "Content-Encoding: GZip\r\n", gzipped, "decoded text\n"},
      {"two members", "Content-Encoding: gzip\r\n",
       test::gzipMember("first member, ") + test::gzipMember("second member\n"),
       "first member, second member\n"},
      {"an empty member among others", "Content-Encoding: gzip\r\n",
       test::gzipMember("a") + test::gzipMember("") + test::gzipMember("b"), "ab"},
      {"empty body", "Content-Encoding: gzip\r\n", "", ""},
      {"large body", "Content-Encoding: gzip\r\n", test::gzipMember(large), large},
      {"deflate is passed on as sent", "Content-Encoding: deflate\r\n", deflated, deflated},
      {"an unknown coding", "Content-Encoding: x-custom\r\n", "custom bytes", "custom bytes"},
      {"br", "Content-Encoding: br\r\n", "\x0b\x02\x80hello\x03", "\x0b\x02\x80hello\x03"},
      {"a list of codings", "Content-Encoding: gzip, identity\r\n", gzipped, gzipped},
      {"two fields", "Content-Encoding: gzip\r\nContent-Encoding: gzip\r\n", gzipped, gzipped},
      {"no coding", "", gzipped, gzipped},
  };
  ScriptedServer server([&](const std::string& head) { return servedRow(rows, head); });
  HttpClient client(10s);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    Collector collector;
    auto result = client.get(*parseUrl(server.url("/" + std::to_string(i))),
                             {std::string(kUserAgent)}, collector);
    ASSERT_TRUE(result) << result.error().error.message();
    EXPECT_TRUE(collector.body == rows[i].received)
        << collector.body.size() << " bytes instead of " << rows[i].received.size();
    // Decoded bytes arrive in bounded pieces, never the whole body at once.
    EXPECT_LE(collector.largestChunk, kGzipPieceBytes);
  }
  EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(HttpClientTest, UndecodableGzipFailsTheReadNamingTheFault) {
  const std::string member = test::gzipMember("some text that is long enough\n");
  std::string badCheck = member;
  badCheck[badCheck.size() - 8] ^= 0x01;  // the CRC-32 of the decoded bytes
  struct Row {
    std::string name;
    std::string fields;
    std::string sent;
    std::string cause;
  } rows[] = {
      {"not gzip at all", "Content-Encoding: gzip\r\n", "plain text",
       "bad gzip data: no gzip header at the start"},
      {"wrong check value", "Content-Encoding: GZIP\r\n", badCheck,
       "bad gzip data: incorrect data check"},
      {"corrupt second member", "Content-Encoding: gzip\r\n", member + badCheck,
       "bad gzip data: incorrect data check"},
      {"cut short", "Content-Encoding: gzip\r\n", member.substr(0, member.size() - 3),
       "bad gzip data: the body ends inside a member"},
      {"bytes after the last member", "Content-Encoding: gzip\r\n", member + "junk",
       "bad gzip data: bytes after the last member do not start another"},
      {"zero padding after the last member", "Content-Encoding: gzip\r\n",
       member + std::string(4, '\0'),
       "bad gzip data: bytes after the last member do not start another"},
      {"half a magic number after the last member", "Content-Encoding: gzip\r\n", member + "\x1f",
       "bad gzip data: the body ends inside a member"},
  };
  ScriptedServer server([&](const std::string& head) { return servedRow(rows, head); });
  HttpClient client(5s);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    Fetched fetched = fetch(client, server.url("/" + std::to_string(i)));
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.stage(), SendFailure::Stage::readBody);
    EXPECT_EQ(fetched.message(), rows[i].cause);
  }
}

TEST_F(HttpClientTest, ConnectionsAreKeptAndReusedAcrossRequestsAndRedirects) {
  ScriptedServer server([](const std::string& head) {
    if (head.starts_with("GET /moved ")) {
      return std::string("HTTP/1.1 302 Found\r\nLocation: /here\r\nContent-Length: 5\r\n\r\nmoved");
    }
    return okResponse("here");
  });
  HttpClient client(5s);
  for (const char* path : {"/here", "/moved", "/here", "/moved"}) {
    SCOPED_TRACE(path);
    Fetched fetched = fetch(client, server.url(path));
    ASSERT_TRUE(fetched.ok()) << fetched.message();
    EXPECT_EQ(fetched.body, "here");
  }
  EXPECT_EQ(server.heads().size(), 6u);
  EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(HttpClientTest, ProxiesComeFromTheEnvironmentAtTheFirstRequest) {
  ScriptedServer proxy(okResponse("via proxy"));
  ScriptedServer origin(okResponse("direct"));
  ScriptedServer refusingProxy("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  ScopedEnv upper("HTTP_PROXY", proxy.url(""));
  ScopedEnv lower("http_proxy", "http://127.0.0.1:1");  // never used: the capitals win
  ScopedEnv secure("HTTPS_PROXY", refusingProxy.url(""));
  HttpClient client(5s);

  Fetched proxied = fetch(client, "http://talvoro-test.invalid/file?q=1");
  ASSERT_TRUE(proxied.ok()) << proxied.message();
  EXPECT_EQ(proxied.body, "via proxy");
  ASSERT_EQ(proxy.heads().size(), 1u);
  EXPECT_EQ(test::requestLine(proxy.heads()[0]),
            "GET http://talvoro-test.invalid/file?q=1 HTTP/1.1");
  EXPECT_EQ(sorted(test::headerLines(proxy.heads()[0])),
            sorted({"Host: talvoro-test.invalid", "User-Agent: " + std::string(kUserAgent),
                    "Accept-Encoding: gzip"}));

  // Loopback is reached directly whatever the environment says.
  for (const std::string& url :
       {origin.url("/x"), "http://localhost:" + std::to_string(origin.port()) + "/x"}) {
    SCOPED_TRACE(url);
    Fetched direct = fetch(client, url);
    ASSERT_TRUE(direct.ok()) << direct.message();
    EXPECT_EQ(direct.body, "direct");
  }
  EXPECT_EQ(proxy.heads().size(), 1u);

  // https goes through a CONNECT tunnel.
  Fetched tunnelled = fetch(client, "https://talvoro-test.invalid/file");
  ASSERT_FALSE(tunnelled.ok());
  EXPECT_EQ(tunnelled.message(),
            sendError("https://talvoro-test.invalid/file",
                      "proxy " + refusingProxy.url("") +
                          " refused the tunnel to talvoro-test.invalid: status 403"));
  ASSERT_EQ(refusingProxy.heads().size(), 1u);
  EXPECT_EQ(test::requestLine(refusingProxy.heads()[0]),
            "CONNECT talvoro-test.invalid:443 HTTP/1.1");

  // Read once: a later change of the environment does not matter.
  ScopedEnv changed("HTTP_PROXY", "http://127.0.0.1:1");
  Fetched again = fetch(client, "http://talvoro-test.invalid/again");
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(proxy.heads().size(), 2u);
}

// The proxy's user information reaches it as Basic authentication, decoded,
// on a forwarded request and on a tunnel's CONNECT alike.
TEST_F(HttpClientTest, ProxyCredentialsReachTheProxyDecoded) {
  ScriptedServer proxy(okResponse("via proxy"));
  ScriptedServer refusingProxy("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  const std::string userInfo = "puser:p%40ss%3Aw@";  // puser, p@ss:w
  ScopedEnv plain("HTTP_PROXY", "http://" + userInfo + "127.0.0.1:" + std::to_string(proxy.port()));
  ScopedEnv secure("HTTPS_PROXY", userInfo + "127.0.0.1:" + std::to_string(refusingProxy.port()));
  const std::string authorization = "Proxy-Authorization: Basic cHVzZXI6cEBzczp3";
  HttpClient client(5s);

  Fetched proxied = fetch(client, "http://talvoro-test.invalid/file");
  ASSERT_TRUE(proxied.ok()) << proxied.message();
  EXPECT_EQ(proxied.body, "via proxy");
  ASSERT_EQ(proxy.heads().size(), 1u);
  EXPECT_EQ(sorted(test::headerLines(proxy.heads()[0])),
            sorted({"Host: talvoro-test.invalid", "User-Agent: " + std::string(kUserAgent),
                    "Accept-Encoding: gzip", authorization}));

  Fetched tunnelled = fetch(client, "https://talvoro-test.invalid/file");
  ASSERT_FALSE(tunnelled.ok());
  EXPECT_EQ(tunnelled.message(),
            sendError("https://talvoro-test.invalid/file",
                      "proxy puser:***@127.0.0.1:" + std::to_string(refusingProxy.port()) +
                          " refused the tunnel to talvoro-test.invalid: status 403"));
  ASSERT_EQ(refusingProxy.heads().size(), 1u);
  const std::vector<std::string> lines = test::headerLines(refusingProxy.heads()[0]);
  EXPECT_NE(std::find(lines.begin(), lines.end(), authorization), lines.end())
      << refusingProxy.heads()[0];
}

TEST_F(HttpClientTest, HttpsThroughAProxyTunnelVerifiesTheOriginsName) {
  test::TempDir dir;
  const test::TestCertificates certificates =
      test::makeTestCertificates(dir.path(), "DNS:talvoro-test.invalid");
  ScopedEnv trust("SSL_CERT_FILE", certificates.caFile);
  test::HttpsServer origin(certificates);
  origin.server().Get("/file", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("through the tunnel", "application/octet-stream");
  });
  origin.start();
  std::mutex mutex;
  std::vector<std::string> connects;
  RawServer proxy([&](RawConnection& connection) {
    const std::string head = connection.readHead();
    {
      std::lock_guard lock(mutex);
      connects.push_back(test::requestLine(head));
    }
    if (connection.send("HTTP/1.1 200 Connection established\r\n\r\n")) {
      connection.relayTo(origin.port());
    }
  });
  ScopedEnv secure("HTTPS_PROXY", proxy.url(""));

  HttpClient client(5s);
  Fetched fetched = fetch(client, "https://talvoro-test.invalid/file");
  ASSERT_TRUE(fetched.ok()) << fetched.message();
  EXPECT_EQ(fetched.body, "through the tunnel");
  std::lock_guard lock(mutex);
  EXPECT_EQ(connects, std::vector<std::string>{"CONNECT talvoro-test.invalid:443 HTTP/1.1"});
}

TEST_F(HttpClientTest, CertificatesAreVerifiedAgainstTheTrustedRoots) {
  test::TempDir dir;
  const test::TestCertificates trusted = test::makeTestCertificates(dir.path());
  test::TempDir otherDir;
  const test::TestCertificates other = test::makeTestCertificates(otherDir.path());
  test::HttpsServer server(trusted);
  server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "application/octet-stream");
  });
  server.start();
  // A directory of the trusted CA under its hash name, as OpenSSL looks it up.
  test::TempDir hashedDir;
  std::filesystem::copy_file(trusted.caFile, hashedDir / "ca.pem");
  ASSERT_EQ(std::system(("openssl rehash '" + hashedDir.str() + "'").c_str()), 0);
  const std::string untrusted =
      "TLS certificate verification failed: certificate not trusted (unable to get local "
      "issuer certificate)";
  struct Row {
    std::string name;
    std::optional<std::string> caFile;
    std::optional<std::string> caDir;
    std::string host;
    std::string cause;  // empty: success
  } rows[] = {
      {"trusted CA file", trusted.caFile, std::nullopt, "localhost", ""},
      {"trusted CA directory", std::nullopt, hashedDir.str(), "localhost", ""},
      {"another CA", other.caFile, std::nullopt, "localhost", untrusted},
      {"system roots only", std::nullopt, std::nullopt, "localhost", untrusted},
      {"name not in the certificate", trusted.caFile, std::nullopt, "127.0.0.1",
       "TLS certificate verification failed: certificate is not valid for host \"127.0.0.1\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedEnv trustFile("SSL_CERT_FILE", row.caFile);
    ScopedEnv trustDir("SSL_CERT_DIR", row.caDir);
    HttpClient client(5s);  // reads the environment at its first request
    const std::string url = server.url("/ok", row.host);
    Fetched fetched = fetch(client, url);
    if (row.cause.empty()) {
      ASSERT_TRUE(fetched.ok()) << fetched.message();
      EXPECT_EQ(fetched.body, "secure");
    } else {
      EXPECT_EQ(fetched.message(), sendError(url, row.cause));
    }
  }
}

TEST_F(HttpClientTest, TimeLimitBeforeTheHeadersFailsTheSend) {
  RawServer server([](RawConnection& connection) {
    connection.readHead();
    connection.stall();
  });
  HttpClient client(1500ms);
  const auto start = std::chrono::steady_clock::now();
  Fetched fetched = fetch(client, server.url("/slow"));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.stage(), SendFailure::Stage::send);
  EXPECT_EQ(fetched.message(),
            sendError(server.url("/slow"), "time limit of 1.5s exceeded while awaiting headers"));
  EXPECT_GE(elapsed, 1500ms);
  EXPECT_LT(elapsed, kHangFactor * 1500ms) << "a guard against a hang, not a speed claim";
}

TEST_F(HttpClientTest, TimeLimitWhileReadingTheBodyFailsTheRead) {
  RawServer server([](RawConnection& connection) {
    connection.readHead();
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    connection.stall();
  });
  HttpClient client(1s);
  Fetched fetched = fetch(client, server.url("/stalls"));
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.stage(), SendFailure::Stage::readBody);
  EXPECT_EQ(fetched.message(), "time limit of 1s exceeded while reading body");
  EXPECT_EQ(fetched.body, "0123456789");
}

TEST_F(HttpClientTest, OneTimeLimitCoversEveryRedirect) {
  ScriptedServer server([](const std::string& head) {
    // Each answer comes well inside the limit; the two together do not.
    std::this_thread::sleep_for(2s);
    if (head.starts_with("GET /first ")) {
      return std::string("HTTP/1.1 302 Found\r\nLocation: /second\r\nContent-Length: 0\r\n\r\n");
    }
    return okResponse("late");
  });
  HttpClient client(3s);
  Fetched fetched = fetch(client, server.url("/first"));
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.message(),
            sendError(server.url("/second"), "time limit of 3s exceeded while awaiting headers"));
}

TEST_F(HttpClientTest, LargestTimeLimitDoesNotOverflow) {
  ScriptedServer server(okResponse("ok"));
  HttpClient client(std::chrono::nanoseconds::max());
  Fetched fetched = fetch(client, server.url("/"));
  ASSERT_TRUE(fetched.ok()) << fetched.message();
  EXPECT_EQ(fetched.body, "ok");
}

// A listening socket whose accept queue is full, so a new TCP connect stalls.
class FullListener {
 public:
  FullListener() {
    listener_.listen(0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(listener_.port()));
    for (int i = 0; i < 3; ++i) {
      const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers_.push_back(filler);
    }
  }
  ~FullListener() {
    for (int filler : fillers_) ::close(filler);
  }
  int port() const { return listener_.port(); }

 private:
  test::LoopbackSocket listener_;
  std::vector<int> fillers_;
};

TEST_F(HttpClientTest, ConnectionSetUpHasItsOwnBounds) {
  FullListener unreachable;
  RawServer silentTls([](RawConnection& connection) { connection.stall(); });
  const std::string tcpUrl = "http://127.0.0.1:" + std::to_string(unreachable.port()) + "/";
  const std::string tlsUrl = "https://127.0.0.1:" + std::to_string(silentTls.port()) + "/";
  struct Row {
    std::string url;
    std::string cause;
  } rows[] = {
      {tcpUrl, "connection to 127.0.0.1:" + std::to_string(unreachable.port()) +
                   " not established within 1s"},
      {tlsUrl, "TLS handshake timed out after 1s"},
  };
  HttpClient client(20s, ConnectLimits{.connect = 1s, .tlsHandshake = 1s});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const auto start = std::chrono::steady_clock::now();
    Fetched fetched = fetch(client, row.url);
    // The bound of 1 s ends the wait, well before the exchange's 20 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHangFactor * 1s);
    EXPECT_EQ(fetched.message(), sendError(row.url, row.cause));
  }
}

// The handshake with an https proxy has the same bound, its scheme written
// in any letter case; past it libcurl's own backstop would answer later with
// words of its own.
TEST_F(HttpClientTest, HandshakeWithAnHttpsProxyInCapitalsHasItsBound) {
  RawServer silentTls([](RawConnection& connection) { connection.stall(); });
  ScopedEnv proxy("HTTP_PROXY", "HTTPS://127.0.0.1:" + std::to_string(silentTls.port()));
  HttpClient client(20s, ConnectLimits{.connect = 1s, .tlsHandshake = 1s});
  const std::string url = "http://talvoro-test.invalid/file";

  Fetched fetched = fetch(client, url);

  EXPECT_EQ(fetched.message(), sendError(url, "TLS handshake timed out after 1s"));
}

TEST_F(HttpClientTest, SlowAnswerOnAnEstablishedTlsConnectionIsNotAHandshakeTimeout) {
  test::TempDir dir;
  const test::TestCertificates certificates = test::makeTestCertificates(dir.path());
  ScopedEnv trust("SSL_CERT_FILE", certificates.caFile);
  test::HttpsServer server(certificates);
  server.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(2500ms);
    res.set_content("slow but fine", "application/octet-stream");
  });
  server.start();
  HttpClient client(20s, ConnectLimits{.connect = 1s, .tlsHandshake = 1s});
  Fetched fetched = fetch(client, server.url("/slow"));
  ASSERT_TRUE(fetched.ok()) << fetched.message();
  EXPECT_EQ(fetched.body, "slow but fine");
}

// The announced length decides where a download is written and how much
// space is reserved for it: only a Content-Length that frames the body
// counts. A transfer coding frames it instead, whatever the length says.
TEST_F(HttpClientTest, OnlyALengthThatFramesAnUncodedBodyIsAnnounced) {
  const std::string body = "framed body\n";
  const std::string chunked = "c\r\n" + body + "\r\n0\r\n\r\n";
  const std::string gzipped = test::gzipMember(body);
  struct Row {
    std::string name;
    std::string response;
    std::optional<std::uint64_t> announced;
  } rows[] = {
      {"exact length", okResponse(body), body.size()},
      {"chunked, length too large",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 9437184\r\n\r\n" + chunked,
       std::nullopt},
      {"length first, then chunked in other letter case",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\ntransfer-encoding: Chunked\r\n\r\n" + chunked,
       std::nullopt},
      {"chunked, absurd length",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 10000000000000\r\n\r\n" +
           chunked,
       std::nullopt},
      {"gzip with its length",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
           std::to_string(gzipped.size()) + "\r\n\r\n" + gzipped,
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server(row.response);
    HttpClient client(5s);
    Fetched fetched = fetch(client, server.url("/"));
    ASSERT_TRUE(fetched.ok()) << fetched.message();
    EXPECT_EQ(fetched.result->bodyLength, row.announced);
    EXPECT_EQ(fetched.body, body);
  }
}

TEST_F(HttpClientTest, StatusTextIsTheStatusLineAfterTheVersion) {
  struct Row {
    std::string statusLine;
    long code;
    std::string text;
  } rows[] = {
      {"HTTP/1.1 299 Quite Fine Thanks", 299, "299 Quite Fine Thanks"},
      {"HTTP/1.1 404 Not Found", 404, "404 Not Found"},
      {"HTTP/1.0 503 Come Back Later", 503, "503 Come Back Later"},
      {"HTTP/1.1 200", 200, "200"},
      {"HTTP/1.1 200 OK", 200, "200 OK"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.statusLine);
    ScriptedServer server(row.statusLine + "\r\nContent-Length: 0\r\n\r\n");
    HttpClient client(5s);
    Fetched fetched = fetch(client, server.url("/"));
    ASSERT_TRUE(fetched.ok()) << fetched.message();
    EXPECT_EQ(fetched.result->statusCode, row.code);
    EXPECT_EQ(fetched.result->statusText, row.text);
  }
}

TEST_F(HttpClientTest, Http2IsOfferedAndItsStatusTextUsesTheStandardPhrase) {
  if (!Http2Server::installed("nghttpd")) {
    GTEST_SKIP() << "nghttpd (package nghttp2-server) is not installed";
  }
  test::TempDir dir;
  const test::TestCertificates certificates = test::makeTestCertificates(dir.path());
  test::writeFile(dir / "www/file.txt", "over h2\n");
  ScopedEnv trust("SSL_CERT_FILE", certificates.caFile);
  // nghttpd, serving a directory, speaks nothing but HTTP/2, so an answer at
  // all shows it was chosen.
  Http2Server server("nghttpd", {"--address=127.0.0.1", "--htdocs=" + (dir / "www").string(),
                                 "{port}", certificates.keyFile, certificates.certFile});
  HttpClient client(5s);
  Fetched found = fetch(client, server.url("/file.txt"));
  ASSERT_TRUE(found.ok()) << found.message();
  EXPECT_EQ(found.result->statusText, "200 OK");
  EXPECT_EQ(found.body, "over h2\n");
  Fetched missing = fetch(client, server.url("/missing"));
  ASSERT_TRUE(missing.ok()) << missing.message();
  EXPECT_EQ(missing.result->statusText, "404 Not Found");
}

TEST_F(HttpClientTest, Http2StatusWithoutAStandardPhraseIsTheCodeAndABlank) {
  if (!Http2Server::installed("nghttpx")) {
    GTEST_SKIP() << "nghttpx (package nghttp2-proxy) is not installed";
  }
  test::TempDir dir;
  const test::TestCertificates certificates = test::makeTestCertificates(dir.path());
  ScopedEnv trust("SSL_CERT_FILE", certificates.caFile);
  // nghttpx passes the backend's status code on over HTTP/2, where there is
  // no reason phrase; the backend's own words never arrive.
  ScriptedServer backend([](const std::string& head) {
    const bool odd = test::requestLine(head).starts_with("GET /odd ");
    return std::string(odd ? "HTTP/1.1 599 Odd Words" : "HTTP/1.1 404 Gone Fishing") +
           "\r\nContent-Length: 0\r\n\r\n";
  });
  Http2Server server(
      "nghttpx",
      {"--frontend=127.0.0.1,{port}", "--backend=127.0.0.1," + std::to_string(backend.port()),
       "--single-process", "--conf=/dev/null", "--errorlog-file=/dev/null", "--no-ocsp",
       certificates.keyFile, certificates.certFile});
  HttpClient client(5s);
  for (const auto& [path, code, text] :
       {std::tuple{"/odd", 599L, "599 "}, std::tuple{"/gone", 404L, "404 Not Found"}}) {
    SCOPED_TRACE(path);
    Fetched fetched = fetch(client, server.url(path));
    ASSERT_TRUE(fetched.ok()) << fetched.message();
    EXPECT_EQ(fetched.result->statusCode, code);
    EXPECT_EQ(fetched.result->statusText, text);
  }
}

TEST_F(HttpClientTest, HostileServersGetACleanErrorInTime) {
  struct Row {
    std::string name;
    std::function<void(RawConnection&)> serve;
    SendFailure::Stage stage;
    std::string causeStart;
  } rows[] = {
      {"endless headers",
       [](RawConnection& c) {
         c.readHead();
         c.send("HTTP/1.1 200 OK\r\n");
         const std::string line = "X-Filler: " + std::string(1000, 'a') + "\r\n";
         for (int i = 0; i < 2000 && c.send(line); ++i) {
         }
       },
       SendFailure::Stage::send, "response head exceeds 262144 bytes"},
      {"endless interim responses",
       [](RawConnection& c) {
         c.readHead();
         for (int i = 0; i < 100000 && c.send("HTTP/1.1 100 Continue\r\n\r\n"); ++i) {
         }
       },
       SendFailure::Stage::send, "response head exceeds 262144 bytes"},
      {"one endless header line",
       [](RawConnection& c) {
         c.readHead();
         c.send("HTTP/1.1 200 OK\r\nX-Long: ");
         for (int i = 0; i < 2000 && c.send(std::string(1000, 'a')); ++i) {
         }
       },
       SendFailure::Stage::send, "response header line too long or out of memory"},
      {"garbage status line",
       [](RawConnection& c) {
         c.readHead();
         c.send("SPDY/9 what\r\n\r\nbody");
       },
       SendFailure::Stage::send, "malformed HTTP response"},
      {"no response at all", [](RawConnection& c) { c.readHead(); }, SendFailure::Stage::send,
       "server closed the connection without sending a response"},
      {"body shorter than its length",
       [](RawConnection& c) {
         c.readHead();
         c.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
       },
       SendFailure::Stage::readBody, "connection closed before the end of the body"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RawServer server(row.serve);
    // Each ends at once, never by waiting for the limit.
    HttpClient client(30s);
    const auto start = std::chrono::steady_clock::now();
    Fetched fetched = fetch(client, server.url("/"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.stage(), row.stage);
    const std::string prefix =
        row.stage == SendFailure::Stage::send ? sendError(server.url("/"), "") : "";
    EXPECT_TRUE(fetched.message().starts_with(prefix + row.causeStart)) << fetched.message();
    EXPECT_GT(fetched.message().size(), prefix.size()) << fetched.message();
  }
}

TEST_F(HttpClientTest, RefusedConnectionIsASendError) {
  const test::ClosedPort closed;
  const std::string url = "http://127.0.0.1:" + std::to_string(closed.port()) + "/x";
  HttpClient client(5s);
  Fetched fetched = fetch(client, url);
  EXPECT_EQ(fetched.message(),
            sendError(url, "connect to " + url.substr(7, url.size() - 9) + ": connection refused"));
}

// Refuses the body after its first chunk, or the whole body at the head.
class Refuser final : public ResponseHandler {
 public:
  explicit Refuser(bool readBody) : readBody_(readBody) {}
  bool onResponse(const ResponseHead&) override { return readBody_; }
  Status onBody(std::span<const char>) override { return Error("disk full"); }

 private:
  bool readBody_;
};

TEST_F(HttpClientTest, HandlerDecidesAboutTheBody) {
  ScriptedServer server(okResponse(std::string(100000, 'x')));
  HttpClient client(5s);
  const Url url = *parseUrl(server.url("/big"));

  Refuser failing(true);
  auto consumed = client.get(url, {std::string(kUserAgent)}, failing);
  ASSERT_FALSE(consumed.has_value());
  EXPECT_EQ(consumed.error().stage, SendFailure::Stage::consume);
  EXPECT_EQ(consumed.error().error.message(), "disk full");

  Refuser unread(false);
  auto closed = client.get(url, {std::string(kUserAgent)}, unread);
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(closed->statusText, "200 OK");
}

}  // namespace
}  // namespace talvoro
