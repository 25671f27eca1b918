// Every way a server may legally frame a body, crossed with every path that
// writes a download to disk, through the real executable and over an old
// target each: a success must leave exactly the published bytes in place, a
// failure the old target and no temporary file. The digest is checked on
// the bytes received; this shows that the file renamed into place holds
// exactly those bytes on every writer path, whatever length was announced.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crash/recording_mount.h"
#include "os/sequential_writer.h"
#include "support/compress.h"
#include "support/digest.h"
#include "support/http2_server.h"
#include "support/program.h"
#include "support/run_files.h"
#include "support/site.h"
#include "support/temp_dir.h"
#include "support/test_data.h"
#include "support/tls_server.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using test::Behaviour;
using test::digestOf;
using test::readFile;

// How the program's download reaches the disk.
enum class Writer {
  direct,          // a large body: O_DIRECT through io_uring (on Windows its one writer)
  ioUringRefused,  // a large body, io_uring refused by a seccomp filter: the page cache
  directRefused,   // a large body on a file system that refuses direct writes in flight
  pageCache,       // a body below the direct path's threshold
};

struct WriterCase {
  const char* name;
  Writer writer;
  friend void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.name; }
};

// A body the framing sends; `delivered` is false where the framing breaks
// the body off, so that the entry must fail.
struct Framing {
  std::string name;
  std::function<Behaviour(const std::string& body)> answer;
  bool delivered = true;
  bool http2 = false;  // through the HTTP/2 front of the site
};

std::vector<Framing> framings() {
  using test::chunked;
  using test::lengthField;
  return {
      {"chunked-length-too-large",
       [](const std::string& body) { return chunked(body, lengthField(body.size() + 9437184)); }},
      {"chunked-length-too-small",
       [](const std::string& body) { return chunked(body, lengthField(body.size() / 3)); }},
      {"chunked-length-absurd",
       [](const std::string& body) { return chunked(body, lengthField(10000000000000)); }},
      {"chunked-with-trailers",
       [](const std::string& body) {
         return chunked(body, "Trailer: X-Checksum\r\n", "X-Checksum: " + digestOf(body) + "\r\n");
       }},
      {"exact-length", [](const std::string& body) { return test::ok(body); }},
      {"length-longer-than-sent",
       [](const std::string& body) {
         return test::cutOff(body + std::string(4096, 'x'), body.size());
       },
       false},
      {"close-delimited", [](const std::string& body) { return test::closeDelimited(body); }},
      {"gzip-with-length",
       [](const std::string& body) {
         return test::respond(200, "OK", test::gzipMember(body), "Content-Encoding: gzip\r\n");
       }},
      {"http2-with-length", [](const std::string& body) { return test::ok(body); }, true, true},
      {"http2-without-length", [](const std::string& body) { return test::chunked(body); }, true,
       true},
  };
}

std::string problemWithoutIoUring() {
#ifdef WITHOUT_IO_URING
  return "";
#else
  return "built without libseccomp (scripts/setup installs libseccomp-dev)";
#endif
}

std::string problemWithFuse() {
  if (::geteuid() != 0) return "mounting the FUSE file system needs root";
  return crash::recordingMountProblem();
}

class Framings : public ::testing::TestWithParam<WriterCase> {};

TEST_P(Framings, OnlyThePublishedBytesArePutInPlace) {
  const Writer writer = GetParam().writer;
  if (writer == Writer::ioUringRefused || writer == Writer::directRefused) {
    TALVORO_SKIP_UNDER_WINE("the Windows build has one writer, taken by the other rows");
  }
  const std::string problem = writer == Writer::ioUringRefused  ? problemWithoutIoUring()
                              : writer == Writer::directRefused ? problemWithFuse()
                                                                : "";
  if (!problem.empty()) GTEST_SKIP() << problem;
  if (!test::Http2Server::installed("nghttpx")) {
    GTEST_SKIP() << "nghttpx (package nghttp2-proxy) is not installed";
  }

  test::TempDir dir;
  const fs::path exe = test::installProgram(dir.path());
  fs::path targets = dir / "targets";
  fs::create_directories(targets);
  std::unique_ptr<crash::RecordingMount> mount;
#ifdef CRASH_RECORDING_FS
  if (writer == Writer::directRefused) {
    fs::create_directories(dir / "backing");
    mount = std::make_unique<crash::RecordingMount>(
        CRASH_RECORDING_FS, dir / "backing", targets, dir / "recording",
        crash::MountOptions{.maxWrite = 1024 * 1024, .refuseDirectFrom = 1});
  }
#endif
  const std::size_t size =
      writer == Writer::pageCache ? 100000 : kDirectWriteThreshold + 3 * 4096 + 123;

  const test::TestCertificates certificates = test::makeTestCertificates(dir.path());
  test::Site site;
  test::Http2Server front(
      "nghttpx",
      {"--frontend=127.0.0.1,{port}", "--backend=127.0.0.1," + std::to_string(site.port()),
       "--single-process", "--conf=/dev/null", "--errorlog-file=/dev/null", "--no-ocsp",
       "--accesslog-file=" + (dir / "access.log").string(), "--accesslog-format=$alpn $path",
       certificates.keyFile, certificates.certFile});
  const std::vector<Framing> all = framings();
  std::vector<test::ConfigEntry> entries;
  std::vector<std::string> bodies;
  std::string expectedOut;
  unsigned seed = 1;
  for (const Framing& framing : all) {
    const std::string target = "/" + framing.name;
    bodies.push_back(test::patternedBytes(size, seed++));
    site.route(target + ".sha256", test::ok(digestOf(bodies.back()) + "\n"));
    site.route(target, framing.answer(bodies.back()));
    test::writeFile(targets / framing.name, "old " + framing.name + "\n");
    entries.push_back(
        {"targets/" + framing.name, framing.http2 ? front.url(target) : site.url(target)});
    if (framing.delivered) expectedOut += "updated targets/" + framing.name + "\n";
  }
  test::writeConfig(dir.path(), entries, 120);

  test::RunOptions options;
  options.limit = std::chrono::seconds(300);
  options.extraEnvironment = {"SSL_CERT_FILE=" + certificates.caFile};
#ifdef WITHOUT_IO_URING
  if (writer == Writer::ioUringRefused) options.wrapper = {WITHOUT_IO_URING};
#endif
  const test::ProgramResult result = test::runProgram(exe, options);
  if (mount) mount->unmount();
  const fs::path seen = mount ? dir / "backing" : targets;

  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(result.out, expectedOut) << result.err;
  for (std::size_t index = 0; index < all.size(); ++index) {
    const Framing& framing = all[index];
    SCOPED_TRACE(framing.name);
    const std::string got = readFile(seen / framing.name);
    if (framing.delivered) {
      EXPECT_EQ(got.size(), size);
      EXPECT_EQ(digestOf(got), digestOf(bodies[index]));
    } else {
      EXPECT_EQ(got, "old " + framing.name + "\n");
      EXPECT_NE(result.err.find("- targets/" + framing.name + ": write temp file: "),
                std::string::npos)
          << result.err;
    }
  }
  EXPECT_EQ(test::tempFilesIn(seen), std::vector<std::string>{});
  if (!test::testingWindowsProgram()) {
    // Under Wine, Schannel may not offer HTTP/2; the Linux build must speak it.
    const std::string log = readFile(dir / "access.log");
    EXPECT_NE(log.find("h2 /http2-without-length\n"), std::string::npos) << log;
    EXPECT_NE(log.find("h2 /http2-with-length\n"), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, Framings,
                         ::testing::Values(WriterCase{"direct", Writer::direct},
                                           WriterCase{"ioUringRefused", Writer::ioUringRefused},
                                           WriterCase{"directRefused", Writer::directRefused},
                                           WriterCase{"pageCache", Writer::pageCache}),
                         [](const ::testing::TestParamInfo<WriterCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace talvoro
