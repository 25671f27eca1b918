#include "sync/checksum.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/http_client.h"
#include "support/http_server.h"
#include "support/raw_server.h"
#include "support/result_assertions.h"
#include "support/scoped_env.h"
#include "sync/digest_kind.h"
#include "sync/runner.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

const DigestKind& kSha256 = digestKind(DigestAlgorithm::sha256);
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kUpper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

TEST(ParseChecksum, AcceptsExactlyOneDigestBetweenWhiteSpace) {
  struct Row {
    std::string name;
    std::string data;
    std::string result;  // the digest, or the error message
  } rows[] = {
      {"bare", kDigest, kDigest},
      {"line feed", kDigest + "\n", kDigest},
      {"carriage return and line feed", kDigest + "\r\n", kDigest},
      {"blanks and tabs around", " \t" + kDigest + " \t\n", kDigest},
      {"capitals", kUpper + "\n", kDigest},
      {"mixed case", "0123456789aBcDeF" + kDigest.substr(16), kDigest},
      {"Unicode spaces around", "\u00a0\u3000\u0085" + kDigest + "\u2028\u202f\v\f", kDigest},
      {"empty", "", "checksum file is empty"},
      {"white space only", " \r\n\t\u00a0\u2000 ", "checksum file is empty"},
      {"63 digits", kDigest.substr(1), "invalid sha256 value \"" + kDigest.substr(1) + "\""},
      {"65 digits", kDigest + "0", "invalid sha256 value \"" + kDigest + "0\""},
      {"a letter that is not hex", "G" + kUpper.substr(1) + "\n",
       "invalid sha256 value \"G" + kUpper.substr(1) + "\""},
      {"digest and file name", kUpper + "  app.exe\n",
       "invalid sha256 value \"" + kUpper + "  app.exe\""},
      {"two lines", kDigest + "\n" + kDigest,
       "invalid sha256 value \"" + kDigest + "\\n" + kDigest + "\""},
      {"byte-order mark", "\xEF\xBB\xBF" + kDigest,
       "invalid sha256 value \"\\ufeff" + kDigest + "\""},
      {"UTF-16", "0\0001\0002\0"s, "invalid sha256 value \"0\\x001\\x002\\x00\""},
      {"zero-width space is not white space", "\u200b" + kDigest,
       "invalid sha256 value \"\\u200b" + kDigest + "\""},
      {"web page", "<html>\n<body>Not here</body>\n</html>\n",
       "invalid sha256 value \"<html>\\n<body>Not here</body>\\n</html>\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result<std::string> parsed = parseChecksum(kSha256, row.data);
    EXPECT_EQ(parsed ? *parsed : parsed.error().message(), row.result);
  }
}

// A checksum server: fixed bodies and statuses by path, the User-Agent of
// every request recorded.
class ChecksumServer {
 public:
  ChecksumServer() {
    auto& s = server_.server();
    s.Get("/ok.sha256", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kUpper + "\r\n", "text/plain");
    });
    s.Get("/missing.sha256", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such file", "text/plain");
    });
    s.Get("/nocontent.sha256",
          [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    s.Get("/empty.sha256", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("", "text/plain");
    });
    s.Get("/moved.sha256", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/ok.sha256", 302);
    });
    s.Get("/bare302.sha256",
          [](const httplib::Request&, httplib::Response& res) { res.status = 302; });
    s.Get("/file", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("the file itself", "application/octet-stream");
    });
    s.Get(R"(/size/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.matches[1]), ' '), "application/octet-stream");
    });
    s.Get("/endless.sha256", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
        const std::string chunk(64 * 1024, '0');
        return sink.write(chunk.data(), chunk.size());  // false once the client is gone
      });
    });
    s.set_logger([this](const httplib::Request& req, const httplib::Response&) {
      std::lock_guard lock(mutex_);
      agents_.push_back(req.get_header_value("User-Agent"));
    });
    server_.start();
  }

  std::string url(const std::string& path) const { return server_.url(path); }
  int port() const { return server_.port(); }
  std::vector<std::string> agents() {
    std::lock_guard lock(mutex_);
    return agents_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> agents_;
  test::HttpServer server_;  // last: stops before the members it uses go away
};

class FetchChecksumTest : public ::testing::Test {
 protected:
  Result<std::string> fetchHash(const std::string& url) {
    return runner_.fetchExpectedHash({url, {"checksum-test/1"}, kSha256});
  }
  // The checksum's GET as fetchExpectedHash makes it.
  Result<std::string> getChecksumBody(const std::string& url) {
    return client_.getSmall(*parseUrl(url), {"ua"}, {kMaxChecksumBody, "checksum body"}, {});
  }
  std::string message(const Result<std::string>& result) {
    return result ? "success: " + *result : result.error().message();
  }

  test::ScopedEnv proxy_{"HTTP_PROXY", std::nullopt};
  test::ScopedEnv proxyLower_{"http_proxy", std::nullopt};
  // Before the client, so the client's kept connections close first and the
  // server need not wait for them when it stops.
  ChecksumServer server_;
  HttpClient client_{5s};
  Runner runner_{"/", &client_, Config{}, nullptr};
};

TEST_F(FetchChecksumTest, FetchesAndParsesThePublishedDigest) {
  for (const std::string path : {"/ok.sha256", "/moved.sha256"}) {
    SCOPED_TRACE(path);
    Result<std::string> hash = fetchHash(server_.url(path));
    ASSERT_OK(hash);
    EXPECT_EQ(*hash, kDigest);
  }
  // The redirected request carried the same User-Agent.
  EXPECT_EQ(server_.agents(), std::vector<std::string>(3, "checksum-test/1"));
}

TEST_F(FetchChecksumTest, EachFailingStepHasItsMessage) {
  // Raw answers where the bytes matter, by request target; the targets asked
  // for are recorded.
  std::mutex rawMutex;
  std::vector<std::string> rawTargets;
  test::RawServer rawServer([&](test::RawConnection& connection) {
    const std::string line = test::requestLine(connection.readHead());
    const std::string target = line.substr(4, line.rfind(' ') - 4);
    {
      std::lock_guard lock(rawMutex);
      rawTargets.push_back(target);
    }
    // The gzip form of a digest in capitals and a line feed.
    const std::string gzipped =
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x73\x74\x72\x76\x71\x75\x33\x30\x34\x32\x36\x31"
        "\x35\x33\xb7\xb0\x4c\x4c\x4a\x4e\x49\x4d\x43\xf0\x1d\x09\xc8\x73\x01\x00\x07\xea\xca\x1e"
        "\x41\x00\x00\x00"s;
    std::string fields = "Content-Encoding: gzip\r\n";
    std::string body = gzipped;
    std::string status = "200 OK";
    if (target == "/corrupt.sha256") {
      body.back() ^= 0x01;  // the length of the decoded bytes, in the member's trailer
    } else if (target == "/trailing.sha256") {
      body += "\r\n";
    } else if (target.starts_with("/emptylocation")) {
      status = "302 Found";
      fields = target.ends_with("blank.sha256") ? "Location:   \r\n" : "Location:\r\n";
      body.clear();
    }
    connection.send("HTTP/1.1 " + status + "\r\n" + fields +
                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  });
  const std::string hostPort = "127.0.0.1:" + std::to_string(server_.port());
  struct Row {
    std::string url;
    std::string result;
  } rows[] = {
      {server_.url("/missing.sha256"), "fetch checksum: unexpected status 404 Not Found"},
      {server_.url("/nocontent.sha256"), "fetch checksum: unexpected status 204 No Content"},
      {server_.url("/bare302.sha256"), "fetch checksum: unexpected status 302 Found"},
      {server_.url("/empty.sha256"), "checksum file is empty"},
      {server_.url("/file#part.sha256"), "invalid sha256 value \"the file itself\""},
      {"http:///file.sha256",
       "fetch checksum: Get \"http:///file.sha256\": no Host in request URL"},
      {"http://" + hostPort + ".sha256",
       "fetch checksum: build request: parse \"http://" + hostPort +
           ".sha256\": invalid port \":" + std::to_string(server_.port()) + ".sha256\" after host"},
      {"http://user:secret@" + hostPort + ".sha256",
       "fetch checksum: build request: parse \"http://user:***@" + hostPort +
           ".sha256\": invalid port \":" + std::to_string(server_.port()) + ".sha256\" after host"},
      {server_.url("/endless.sha256"),
       "fetch checksum: read response body: checksum body exceeds 1048576 bytes"},
      {rawServer.url("/gzip.sha256"),
       "success: abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"},
      {rawServer.url("/corrupt.sha256"),
       "fetch checksum: read response body: bad gzip data: incorrect length check"},
      {rawServer.url("/trailing.sha256"),
       "fetch checksum: read response body: bad gzip data: bytes after the last member do not "
       "start another"},
      {rawServer.url("/emptylocation.sha256"), "fetch checksum: unexpected status 302 Found"},
      {rawServer.url("/emptylocation-blank.sha256"), "fetch checksum: unexpected status 302 Found"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(message(fetchHash(row.url)), row.result);
  }
  // An empty Location is not followed: one request each.
  std::lock_guard lock(rawMutex);
  EXPECT_EQ(std::count(rawTargets.begin(), rawTargets.end(), "/emptylocation.sha256"), 1);
  EXPECT_EQ(std::count(rawTargets.begin(), rawTargets.end(), "/emptylocation-blank.sha256"), 1);
}

TEST_F(FetchChecksumTest, BodyIsCappedAtOneMebibyte) {
  Result<std::string> atCap =
      getChecksumBody(server_.url("/size/" + std::to_string(kMaxChecksumBody)));
  ASSERT_OK(atCap);
  EXPECT_EQ(atCap->size(), kMaxChecksumBody);
  Result<std::string> overCap =
      getChecksumBody(server_.url("/size/" + std::to_string(kMaxChecksumBody + 1)));
  EXPECT_EQ(message(overCap), "read response body: checksum body exceeds 1048576 bytes");
}

TEST_F(FetchChecksumTest, TimeLimitEndsAStalledChecksumFetch) {
  test::RawServer silent([](test::RawConnection& connection) {
    connection.readHead();
    connection.stall();
  });
  test::RawServer stalledBody([](test::RawConnection& connection) {
    connection.readHead();
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n0123");
    connection.stall();
  });
  HttpClient client(1s);
  Runner runner{"/", &client, Config{}, nullptr};
  EXPECT_EQ(message(runner.fetchExpectedHash({silent.url("/a.sha256"), {"ua"}, kSha256})),
            "fetch checksum: Get \"" + silent.url("/a.sha256") +
                "\": time limit of 1s exceeded while awaiting headers");
  EXPECT_EQ(message(runner.fetchExpectedHash({stalledBody.url("/b.sha256"), {"ua"}, kSha256})),
            "fetch checksum: read response body: time limit of 1s exceeded while reading body");
}

}  // namespace
}  // namespace talvoro
