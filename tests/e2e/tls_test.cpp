// HTTPS through the real executable: the server's chain and host name checked
// against the CA file that SSL_CERT_FILE names, for a host name and for an IP
// address, and the Referer of a redirect that leaves https for http.
//
// Every run names a CA file: the Windows build's Schannel under Wine checks
// nothing without one, so only such runs show what the program verifies on
// both platforms.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/digest.h"
#include "support/http_server.h"
#include "support/program.h"
#include "support/run_files.h"
#include "support/temp_dir.h"
#include "support/tls_server.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using test::digestOf;
using test::readFile;

const std::string kBody = "over TLS";

// kBody, or its digest for a path ending in ".sha256".
void answerBody(const httplib::Request& request, httplib::Response& response) {
  response.set_content(request.path.ends_with(".sha256") ? digestOf(kBody) : kBody, "text/plain");
}

// A server whose certificate carries `altNames` only, issued by a CA of its own.
struct TlsSite {
  TlsSite(const fs::path& dir, const std::string& altNames)
      : certificates(test::makeTestCertificates(dir, altNames)), server(certificates) {}

  test::TestCertificates certificates;
  test::HttpsServer server;
};

// Runs a freshly installed program in its own directory on one entry, "app",
// trusting `caFile` alone.
struct TrustedRun {
  TrustedRun(const std::string& url, const std::string& caFile) {
    exe = test::installProgram(dir.path());
    test::writeConfig(dir.path(), {{"app", url}});
    test::RunOptions options;
    options.extraEnvironment = {"SSL_CERT_FILE=" + caFile};
    result = test::runProgram(exe, options);
  }

  test::TempDir dir;
  fs::path exe;
  test::ProgramResult result;
};

TEST(TlsRun, ChainAndHostNameAreVerifiedForNamesAndAddresses) {
  test::TempDir certs;
  for (const char* name : {"name", "address", "other-address"}) fs::create_directory(certs / name);
  TlsSite byName(certs / "name", "DNS:localhost");
  TlsSite byAddress(certs / "address", "IP:127.0.0.1");
  TlsSite otherAddress(certs / "other-address", "IP:127.0.0.2");
  for (TlsSite* site : {&byName, &byAddress, &otherAddress}) {
    site->server.server().Get(".*", answerBody);
    site->server.start();
  }
  const std::string notForTheAddress =
      "TLS certificate verification failed: certificate is not valid for host \"127.0.0.1\"";

  struct Row {
    std::string name;
    const TlsSite& site;
    std::string host;
    std::string caFile;
    std::string failure;  // the start of the failure line's cause; empty: success
  };
  const std::vector<Row> rows = {
      {"host name in the certificate", byName, "localhost", byName.certificates.caFile, ""},
      {"IP address in the certificate", byAddress, "127.0.0.1", byAddress.certificates.caFile, ""},
      {"another CA", byAddress, "127.0.0.1", byName.certificates.caFile,
       "TLS certificate verification failed: certificate not trusted ("},
      {"a host name only, reached by address", byName, "127.0.0.1", byName.certificates.caFile,
       notForTheAddress},
      {"another IP address only", otherAddress, "127.0.0.1", otherAddress.certificates.caFile,
       notForTheAddress},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string url = row.site.server.url("/app", row.host);

    TrustedRun run(url, row.caFile);

    if (row.failure.empty()) {
      EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
      EXPECT_EQ(run.result.out, "downloaded app\n");
      EXPECT_EQ(readFile(run.dir / "app"), kBody);
    } else {
      EXPECT_EQ(run.result.exitCode, 1);
      EXPECT_EQ(run.result.out, "");
      const std::string start = "- app: fetch checksum: Get \"" + url + ".sha256\": " + row.failure;
      EXPECT_TRUE(run.result.err.starts_with(start)) << run.result.err;
      EXPECT_FALSE(fs::exists(run.dir / "app"));
    }
  }
}

// Records the Referer of every request it answers ("-" for none) by path.
class RefererLog {
 public:
  void record(const httplib::Request& request) {
    std::lock_guard lock(mutex_);
    seen_[request.path] = request.has_header("Referer") ? request.get_header_value("Referer") : "-";
  }
  std::map<std::string, std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> seen_;
};

TEST(TlsRun, RedirectFromHttpsToHttpSendsNoReferer) {
  RefererLog plainLog;
  test::HttpServer plain;
  plain.server().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    plainLog.record(request);
    answerBody(request, response);
  });
  plain.start();
  test::TempDir certs;
  TlsSite site(certs.path(), "IP:127.0.0.1");
  RefererLog tlsLog;
  // /down... leaves for http, /up... stays on https; both keep their suffix.
  site.server.server().Get(
      R"(/(down|up)(.*))", [&](const httplib::Request& request, httplib::Response& response) {
        const std::string rest = request.matches[2];
        response.set_redirect(
            request.matches[1] == "down" ? plain.url("/file" + rest) : "/file" + rest, 302);
      });
  site.server.server().Get("/file.*",
                           [&](const httplib::Request& request, httplib::Response& response) {
                             tlsLog.record(request);
                             answerBody(request, response);
                           });
  site.server.start();
  const std::string down = site.server.url("/down", "127.0.0.1");
  const std::string up = site.server.url("/up", "127.0.0.1");

  TrustedRun toHttp(down, site.certificates.caFile);
  TrustedRun toHttps(up, site.certificates.caFile);

  EXPECT_EQ(toHttp.result.exitCode, 0) << toHttp.result.err;
  EXPECT_EQ(readFile(toHttp.dir / "app"), kBody);
  EXPECT_EQ(plainLog.seen(),
            (std::map<std::string, std::string>{{"/file", "-"}, {"/file.sha256", "-"}}));
  EXPECT_EQ(toHttps.result.exitCode, 0) << toHttps.result.err;
  EXPECT_EQ(readFile(toHttps.dir / "app"), kBody);
  EXPECT_EQ(tlsLog.seen(),
            (std::map<std::string, std::string>{{"/file", up}, {"/file.sha256", up + ".sha256"}}));
}

}  // namespace
}  // namespace talvoro
