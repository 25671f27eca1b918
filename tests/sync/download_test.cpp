// Runner::downloadVerifiedFile against a loopback server, for the failures a
// run cannot reach (the entry would fail earlier) and for the temporary file
// while it is being written.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/compress.h"
#include "support/digest.h"
#include "support/http_server.h"
#include "support/raw_server.h"
#include "support/result_assertions.h"
#include "support/run_files.h"
#include "support/temp_dir.h"
#include "support/text_shape.h"
#include "sync/digest_kind.h"
#include "sync/runner.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;

using test::digestOf;

using test::modeOf;

const DigestKind& kSha256 = digestKind(DigestAlgorithm::sha256);

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.server().Get("/file", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(kBody, "application/octet-stream");
    });
  }

  Status download(const std::string& targetPath, const std::string& url) {
    if (server_.port() == 0) server_.start();
    HttpClient client(std::chrono::seconds(20));
    Runner runner{dir_.str(), &client, Config{}, nullptr};
    return runner.downloadVerifiedFile(targetPath, {url, {"talvoro-test"}, kSha256},
                                       digestOf(kBody));
  }

  static constexpr const char* kBody = "the published bytes";
  test::TempDir dir_;
  test::HttpServer server_;
};

TEST_F(Download, FailuresBeforeAndAfterTheBodyLeaveTheTargetAlone) {
  test::writeFile(dir_ / "afile", "a plain file");
  fs::create_directories(dir_ / "adir/inside");
  // Past the limit: the temporary name is shortened to fit, the rename fails.
  const std::string longName(256, 'n');
  struct Row {
    std::string target;
    std::string url;
    std::string message;  // a shape (support/text_shape.h)
  } rows[] = {
      {dir_.str() + "/x", "http://[::1/file", "build download request: parse *"},
      {dir_.str() + "/afile/app", "",
       "create target directory: mkdir " + dir_.str() + "/afile: Not a directory"},
      {dir_.str() + "/" + longName, "",
       "replace target file: rename " + dir_.str() + "/" + longName.substr(0, 240) + ".@.tmp " +
           dir_.str() + "/" + longName + ": File name too long"},
      {dir_.str() + "/adir", "",
       "replace target file: rename " + dir_.str() + "/adir.@.tmp " + dir_.str() +
           "/adir: Is a directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    Status error = download(row.target, row.url.empty() ? server_.url("/file") : row.url);
    ASSERT_TRUE(error);
    EXPECT_TRUE(test::matchesShape(row.message, error->message())) << error->message();
  }
  EXPECT_EQ(test::readFile(dir_ / "afile"), "a plain file");
  EXPECT_TRUE(fs::is_directory(dir_ / "adir/inside"));
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
  }
}

TEST_F(Download, TemporaryFileIsPrivateBesideTheTargetUntilItIsVerified) {
  const std::string target = (dir_ / "app").string();
  test::writeFile(target, "old");
  fs::permissions(target, static_cast<fs::perms>(0755));
  // The body is held back after its first part until the temporary file has
  // been seen (or a few seconds have passed), so its state can be looked at.
  const std::string body(64 * 1024, 'z');
  std::mutex seenMutex;  // the server's thread writes these, the test reads them
  unsigned tempMode = 0;
  std::string tempName;
  server_.server().Get("/slow", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(
        body.size(), "application/octet-stream",
        [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset == 0) {
            sink.write(body.data(), 1024);
            return true;
          }
          std::lock_guard lock(seenMutex);
          auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
          while (tempName.empty() && std::chrono::steady_clock::now() < deadline) {
            for (const auto& entry : fs::directory_iterator(dir_.path())) {
              std::string name = entry.path().filename().string();
              if (name.ends_with(".tmp")) {
                tempName = name;
                tempMode = modeOf(entry.path());
              }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          sink.write(body.data() + offset, body.size() - offset);
          return true;
        });
  });
  server_.start();

  HttpClient client(std::chrono::seconds(20));
  Runner runner{dir_.str(), &client, Config{}, nullptr};
  Status error =
      runner.downloadVerifiedFile(target, {server_.url("/slow"), {"t"}, kSha256}, digestOf(body));

  ASSERT_OK(error);
  std::lock_guard lock(seenMutex);
  EXPECT_TRUE(test::matchesShape("app.@.tmp", tempName)) << tempName;
  EXPECT_EQ(tempMode, 0600u);
  EXPECT_EQ(test::readFile(target), body);
  EXPECT_EQ(modeOf(target), 0755u);
  EXPECT_FALSE(fs::exists(dir_ / tempName));
}

// The file's bytes in two gzip members: decoded as they stream in and hashed
// decoded. Bytes after the last member fail the body as an unwritable
// temporary file would, naming the fault, and leave the old copy.
TEST_F(Download, GzipBodyIsDecodedOnTheWayToTheTemporaryFile) {
  const std::string body = kBody;
  const std::string twoMembers =
      test::gzipMember(body.substr(0, 5)) + test::gzipMember(body.substr(5));
  test::RawServer raw([&](test::RawConnection& connection) {
    const std::string head = connection.readHead();
    const std::string sent = twoMembers + (head.starts_with("GET /trailing ") ? "junk" : "");
    connection.send("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                    std::to_string(sent.size()) + "\r\n\r\n" + sent);
  });
  const std::string target = (dir_ / "app").string();
  test::writeFile(target, "old");

  Status trailing = download(target, raw.url("/trailing"));
  ASSERT_TRUE(trailing);
  EXPECT_EQ(trailing->message(),
            "write temp file: bad gzip data: bytes after the last member do not start another");
  EXPECT_EQ(test::readFile(target), "old");
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
  }

  Status fine = download(target, raw.url("/members"));
  ASSERT_OK(fine);
  EXPECT_EQ(test::readFile(target), body);
}

}  // namespace
}  // namespace talvoro
