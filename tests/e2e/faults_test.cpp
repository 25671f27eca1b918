// Faults of the real executable against loopback servers: a process killed in
// mid-download, a write that fails, a directory it may not write, hostile
// servers, two runs at once, URL and proxy passwords that must never show,
// server text that must not forge output, and privileges a replacement must
// not carry to another owner.
//
// Every run is bounded by runProgram's limit; every server wait is bounded by
// the raw server's own limits and ends when the program hangs up.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "os/digest.h"
#include "os/sequential_writer.h"
#include "support/digest.h"
#include "support/loopback.h"
#include "support/private_network.h"
#include "support/program.h"
#include "support/raw_server.h"
#include "support/run_files.h"
#include "support/scoped_umask.h"
#include "support/site.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Behaviour;
using test::chunked;
using test::kMiB;
using test::lengthField;
using test::ok;
using test::patternedBytes;
using test::readFile;
using test::respond;
using test::responseHead;
using test::Site;
using test::stallInBody;
using test::writeFile;

constexpr int kTimeoutSeconds = 2;

// Peak resident memory a run may reach; a body held whole, a header or
// decoding buffer that grows with the input, would pass it by far. Sanitizer
// builds carry shadow memory and a quarantine of freed blocks.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kRssBoundKiB = 128 * 1024;
#else
constexpr long kRssBoundKiB = 64 * 1024;
#endif

using test::digestOf;

std::string digestOfZeros(std::size_t size) {
  Digest digest(DigestAlgorithm::sha256);
  const std::string zeros(kMiB, '\0');
  for (std::size_t done = 0; done < size; done += zeros.size()) {
    if (Status error =
            digest.update(std::string_view(zeros).substr(0, std::min(zeros.size(), size - done)))) {
      throw std::runtime_error(error->message());
    }
  }
  return digest.finishHex().value();
}

// `size` zero bytes gzip-compressed, by the system's gzip.
std::string gzippedZeros(std::size_t size) {
  std::string command = "head -c " + std::to_string(size) + " /dev/zero | gzip -c";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run gzip");
  std::string out;
  char buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.append(buffer, got);
  }
  ::pclose(pipe);
  return out;
}

Behaviour redirectTo(std::string location) {
  return respond(302, "Found", "", "Location: " + location + "\r\n");
}

// Reads the request and never answers.
Behaviour stallBeforeHead() {
  return [](test::RawConnection& c) {
    c.stall();
    return false;
  };
}

// Announces `announced` bytes and sends `body`, whatever its length. A body
// longer than announced is sent in one piece and the line kept, so the excess
// waits where the next response would start.
Behaviour lengthMismatch(std::string body, std::size_t announced) {
  return [body, announced](test::RawConnection& c) {
    bool sent = c.send(responseHead(200, "OK", lengthField(announced)) + body);
    return sent && body.size() > announced;
  };
}

Behaviour garbageStatusLine() {
  return [](test::RawConnection& c) {
    (void)c.send("SSH-2.0-garbage where a status line belongs\r\n\r\n");
    return false;
  };
}

// Header lines without end, until the client hangs up (or 64 MiB).
Behaviour endlessHeaders() {
  return [](test::RawConnection& c) {
    if (!c.send("HTTP/1.1 200 OK\r\n")) return false;
    std::string line = "X-Filler: " + std::string(1000, 'f') + "\r\n";
    for (std::size_t sent = 0; sent < 64 * kMiB && c.send(line); sent += line.size()) {
    }
    return false;
  };
}

// A body without length or end, 16 KiB a millisecond at most, until the
// client hangs up (or 30 s).
Behaviour endlessBody() {
  return [](test::RawConnection& c) {
    if (!c.send(responseHead(200, "OK", ""))) return false;
    std::string chunk(16 * 1024, 'e');
    auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end && c.send(chunk))
      std::this_thread::sleep_for(1ms);
    return false;
  };
}

// `body` chunked, then trailer lines without end, until the client hangs up
// (or 64 MiB).
Behaviour endlessTrailers(std::string body) {
  return [body](test::RawConnection& c) {
    std::string start = responseHead(200, "OK", "Transfer-Encoding: chunked\r\n");
    start += fmt::format("{:x}\r\n", body.size()) + body + "\r\n0\r\n";
    if (!c.send(start)) return false;
    std::string line = "X-Trailer: " + std::string(1000, 't') + "\r\n";
    for (std::size_t sent = 0; sent < 64 * kMiB && c.send(line); sent += line.size()) {
    }
    return false;
  };
}

Behaviour gzipped(std::string compressed) {
  return respond(200, "OK", std::move(compressed), "Content-Encoding: gzip\r\n");
}

using Entry = test::ConfigEntry;

class Faults : public ::testing::Test {
 protected:
  void SetUp() override { exe_ = test::installProgram(dir_.path()); }

  void writeConfig(const std::vector<Entry>& files) {
    test::writeConfig(dir_.path(), files, kTimeoutSeconds);
  }

  test::RunOptions options() const {
    test::RunOptions run;
    run.limit = 30s;
    return run;
  }

  // Names below `relative` that look like temporary files.
  std::vector<std::string> tempFilesIn(const std::string& relative = ".") const {
    return test::tempFilesIn(dir_ / relative);
  }

  test::TempDir dir_;
  fs::path exe_;
};

// Waits, within `limit`, for a temporary file of `target`: the download has
// begun (its bytes may still sit in the program's write buffer).
bool waitForPartialTempFile(const fs::path& dir, const std::string& target,
                            std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored)) {
      std::string name = entry.path().filename().string();
      if (name.starts_with(target + ".") && name.ends_with(".tmp")) {
        return true;
      }
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST_F(Faults, KilledInMidDownloadLeavesTheOldTargetAndALaterRunRecovers) {
  const std::string old = "old release\n";
  const std::string fresh = patternedBytes(kMiB, 'n');
  writeFile(dir_ / "app", old);
  Site site;
  std::atomic<int> downloads{0};
  Behaviour whole = ok(fresh);
  Behaviour stalled = stallInBody(fresh, fresh.size() / 2);
  site.route("/app.sha256", ok(digestOf(fresh) + "\n"));
  site.route("/app", [&](test::RawConnection& c) {
    return ++downloads == 1 ? stalled(c) : whole(c);  // only the first run stalls
  });
  writeConfig({{"app", site.url("/app")}});

  test::StartedProgram started = test::startProgram(exe_, options());
  bool partial = waitForPartialTempFile(dir_.path(), "app", 10s);
  ::kill(started.pid(), SIGKILL);
  test::ProgramResult killed = started.wait();

  ASSERT_TRUE(partial) << "no temporary file appeared; stderr: " << killed.err;
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_EQ(readFile(dir_ / "app"), old);
  // A killed process cannot clean up: its temporary file may stay behind.
  std::vector<std::string> leftovers = tempFilesIn();
  EXPECT_LE(leftovers.size(), 1u);

  test::ProgramResult again = test::runProgram(exe_, options());
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "updated app\n");
  EXPECT_EQ(readFile(dir_ / "app"), fresh);
  EXPECT_EQ(tempFilesIn(), leftovers) << "the later run removes only its own temporary file";
}

// A large body fails in mid-stream, in the first write past the limit,
// whether its length is announced (reserving its space leaves the file's
// size, which the limit is about, alone) or it is sent in chunks.
TEST_F(Faults, WriteFailureLeavesTheOldTargetAndNoTempFile) {
  TALVORO_SKIP_UNDER_WINE("Wine takes no file-size limit to make a write fail");
  struct Case {
    const char* name;
    bool announced;
  };
  for (const Case& c : {Case{"length announced", true}, Case{"chunked, in mid-download", false}}) {
    SCOPED_TRACE(c.name);
    const std::string old = "old release\n";
    const std::string fresh = patternedBytes(kDirectWriteThreshold, 'w');
    writeFile(dir_ / "app", old);
    fs::remove(dir_ / "next");
    Site site;
    if (c.announced) {
      site.publish("/app", fresh);
    } else {
      site.route("/app", chunked(fresh));
      site.route("/app.sha256", ok(digestOf(fresh) + "\n"));
    }
    site.publish("/next", "small enough");
    writeConfig({{"app", site.url("/app")}, {"next", site.url("/next")}});

    test::RunOptions run = options();
    run.fileSizeLimit = 256 * 1024;  // sync.log and "next" stay far below it
    test::ProgramResult result = test::runProgram(exe_, run);

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.signal, 0) << "SIGXFSZ must not end the program";
    EXPECT_TRUE(result.err.starts_with("- app: write temp file: write ")) << result.err;
    EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "downloaded next\n");
    EXPECT_EQ(readFile(dir_ / "app"), old);
    EXPECT_EQ(tempFilesIn(), std::vector<std::string>{});
  }
}

TEST_F(Faults, ReadOnlyTargetDirectoryFailsToCreateTheTempFile) {
  TALVORO_SKIP_UNDER_WINE("Wine runs as the user who started it; it cannot become another one");
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  // The root directory is the unprivileged user's, so that it may keep its
  // log and "next"; "locked" stays root's and read-only to it.
  const std::string old = "old release\n";
  writeFile(dir_ / "locked" / "app", old);
  fs::permissions(dir_ / "locked", fs::perms(0755));
  ASSERT_EQ(::chown(dir_.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  fs::permissions(dir_.path(), fs::perms(0755));
  Site site;
  site.publish("/app", "new release\n");
  site.publish("/next", "next file");
  writeConfig({{"locked/app", site.url("/app")}, {"next", site.url("/next")}});

  test::RunOptions run = options();
  run.user = "nobody";
  test::ProgramResult result = test::runProgram(exe_, run);

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.starts_with("- locked/app: create temp file: ")) << result.err;
  EXPECT_NE(result.err.find("Permission denied"), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "downloaded next\n");
  EXPECT_EQ(readFile(dir_ / "locked" / "app"), old);
  EXPECT_EQ(tempFilesIn("locked"), std::vector<std::string>{});
}

// A directory the run may write but not read (mode 0300, its own): neither
// its new file nor its replaced one can be flushed through the directory.
// The replacement is flushed before its rename and the directory's flush is
// taken as refused; the new file is made durable by the end-of-run flush of
// its file system, held through its own temporary file.
TEST_F(Faults, WriteOnlyDirectoryGetsItsFilesInPlace) {
  TALVORO_SKIP_UNDER_WINE("Wine runs as the user who started it; it cannot become another one");
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  writeFile(dir_ / "drop" / "old", "old release\n");
  for (const fs::path& path : {dir_.path(), dir_ / "drop", dir_ / "drop" / "old"}) {
    ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  fs::permissions(dir_.path(), fs::perms(0755));
  fs::permissions(dir_ / "drop", fs::perms(0300));
  Site site;
  site.publish("/old", "new release\n");
  site.publish("/new", "new file\n");
  writeConfig({{"drop/old", site.url("/old")}, {"drop/new", site.url("/new")}});

  test::RunOptions run = options();
  run.user = "nobody";
  run.extraEnvironment = test::tracedEnvironment();
  run.wrapper = {"/usr/bin/strace", "-f", "-qq", "-o", (dir_ / "syncfs.trace").string(), "-e",
                 "trace=syncfs"};
  test::ProgramResult result = test::runProgram(exe_, run);
  fs::permissions(dir_ / "drop", fs::perms(0700));

  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "updated drop/old\ndownloaded drop/new\n");
  EXPECT_EQ(readFile(dir_ / "drop" / "old"), "new release\n");
  EXPECT_EQ(readFile(dir_ / "drop" / "new"), "new file\n");
  EXPECT_EQ(tempFilesIn("drop"), std::vector<std::string>{});
  const std::string trace = readFile(dir_ / "syncfs.trace");
  EXPECT_NE(trace.find("syncfs("), std::string::npos) << "the new file was never flushed\n"
                                                      << trace;
}

// One hostile answer for the bad entry ("bad", which has an old copy), and
// the error line it must give. A good entry follows it in the same run.
struct Hostile {
  std::string name;
  std::function<void(Site&)> serve;  // routes "/bad" and "/bad.sha256"
  // The whole failure line, or its start when `prefixOnly`; "{url}" stands
  // for the URL of the request that failed. `otherLine` is accepted as well
  // when set (an outcome that depends on the machine's speed).
  std::string line;
  bool prefixOnly = false;
  std::string otherLine = {};
};

std::vector<Hostile> hostileCases() {
  static const std::string fresh = patternedBytes(256 * 1024, 'h');
  static const std::string digest = digestOf(fresh) + "\n";
  auto withDigest = [](Behaviour file) {
    return [file](Site& site) {
      site.route("/bad.sha256", ok(digest));
      site.route("/bad", file);
    };
  };
  auto checksum = [](Behaviour answer) {
    return [answer](Site& site) { site.route("/bad.sha256", answer); };
  };
  const std::string timedOutHeaders = "time limit of 2s exceeded while awaiting headers\n";
  const std::string timedOutBody = "time limit of 2s exceeded while reading body\n";
  const std::string capped = "checksum body exceeds 1048576 bytes\n";
  const std::string trailersCapped = "response head and trailers exceed 262144 bytes\n";
  return {
      {"checksum headers never come", checksum(stallBeforeHead()),
       "- bad: fetch checksum: Get \"{url}.sha256\": " + timedOutHeaders},
      {"checksum body stalls", checksum(stallInBody(digest, 10)),
       "- bad: fetch checksum: read response body: " + timedOutBody},
      {"checksum status line is garbage", checksum(garbageStatusLine()),
       "- bad: fetch checksum: Get \"{url}.sha256\": ", true},
      {"checksum headers never end", checksum(endlessHeaders()),
       "- bad: fetch checksum: Get \"{url}.sha256\": response head exceeds 262144 bytes\n"},
      {"checksum trailers never end", checksum(endlessTrailers(digest)),
       "- bad: fetch checksum: read response body: " + trailersCapped},
      {"checksum body never ends", checksum(endlessBody()),
       "- bad: fetch checksum: read response body: " + capped},
      {"checksum is a gzip bomb", checksum(gzipped(gzippedZeros(64 * kMiB))),
       "- bad: fetch checksum: read response body: " + capped},
      {"checksum shorter than its Content-Length", checksum(lengthMismatch(digest, 200)),
       "- bad: fetch checksum: read response body: ", true},
      {"checksum longer than its Content-Length", checksum(lengthMismatch(digest, 10)),
       "- bad: invalid sha256 value \"" + digest.substr(0, 10) + "\"\n"},
      {"file headers never come", withDigest(stallBeforeHead()),
       "- bad: download file: Get \"{url}\": " + timedOutHeaders},
      {"file body stalls", withDigest(stallInBody(fresh, fresh.size() / 2)),
       "- bad: write temp file: " + timedOutBody},
      {"file cut short of its Content-Length",
       withDigest(lengthMismatch(fresh.substr(0, 1000), 5000)), "- bad: write temp file: ", true},
      {"file status line is garbage", withDigest(garbageStatusLine()),
       "- bad: download file: Get \"{url}\": ", true},
      {"file trailers never end", withDigest(endlessTrailers(fresh)),
       "- bad: write temp file: " + trailersCapped},
      {"file body never ends", withDigest(endlessBody()),
       "- bad: write temp file: " + timedOutBody},
      // 256 MiB decoded are streamed to disk within the limit or not.
      {"file is a gzip bomb", withDigest(gzipped(gzippedZeros(256 * kMiB))),
       "- bad: downloaded file sha256 mismatch: expected " + digestOf(fresh) + " got " +
           digestOfZeros(256 * kMiB) + "\n",
       false, "- bad: write temp file: " + timedOutBody},
      {"file longer than its Content-Length", withDigest(lengthMismatch(fresh, 1000)),
       "- bad: downloaded file sha256 mismatch: expected " + digestOf(fresh) + " got " +
           digestOf(fresh.substr(0, 1000)) + "\n"},
  };
}

TEST_F(Faults, HostileServersGiveAnEntryErrorInTimeWithBoundedMemory) {
  const std::string old = "old copy\n";
  // A guard against a hang, not a speed claim (bench/ has those): the bad
  // entry's two requests may use up the limit each and the rest is quick,
  // so the run takes about twice the limit. Five times that holds on a loaded
  // two-core machine; ten under Wine, whose start is slower and whose CNG
  // hashes the 256 MiB of the gzip bomb several times slower. A wait the
  // limits do not end lasts until the test's kill, at twice the bound.
  const int hangBound = (test::testingWindowsProgram() ? 10 : 5) * 2 * kTimeoutSeconds;
  for (const Hostile& hostile : hostileCases()) {
    SCOPED_TRACE(hostile.name);
    test::TempDir dir;
    fs::path exe = test::installProgram(dir.path());
    writeFile(dir / "bad", old);
    Site site;
    hostile.serve(site);
    site.publish("/good", "good content");
    std::string yaml = "timeout_seconds: " + std::to_string(kTimeoutSeconds) + "\nfiles:\n" +
                       "  - path: bad\n    url: \"" + site.url("/bad") + "\"\n" +
                       "  - path: good\n    url: \"" + site.url("/good") + "\"\n";
    writeFile(dir / "sync.yaml", yaml);

    test::RunOptions run = options();
    run.limit = std::chrono::seconds(2 * hangBound);
    auto start = std::chrono::steady_clock::now();
    test::ProgramResult result = test::runProgram(exe, run);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    auto expand = [&](std::string line) {
      if (std::size_t at = line.find("{url}"); at != std::string::npos) {
        line.replace(at, 5, site.url("/bad"));
      }
      return line;
    };
    std::string expected = expand(hostile.line);
    std::string firstLine = result.err.substr(0, result.err.find('\n') + 1);
    std::printf("[ measured ] %s: %.1f s, peak RSS %ld KiB, %s", hostile.name.c_str(), seconds,
                result.maxRssKiB, firstLine.c_str());
    if (hostile.prefixOnly) {
      EXPECT_TRUE(firstLine.starts_with(expected)) << firstLine;
    } else if (hostile.otherLine.empty() || firstLine != expand(hostile.otherLine)) {
      EXPECT_EQ(firstLine, expected);
    }
    EXPECT_EQ(result.signal, 0) << "ended by the test's limit";
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_LT(seconds, hangBound) << "the limits did not end the run's wait";
    EXPECT_LT(result.maxRssKiB, kRssBoundKiB);
    EXPECT_EQ(result.out, "downloaded good\n") << result.err;
    EXPECT_EQ(readFile(dir / "good"), "good content");
    EXPECT_EQ(readFile(dir / "bad"), old);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
  }
}

TEST_F(Faults, TwoRunsAtOnceBothEndWithTheVerifiedTarget) {
  const std::string fresh = patternedBytes(4 * kMiB, 'c');
  Site site;
  site.publish("/big", fresh);
  // Slow enough that the two downloads overlap.
  site.route("/big", test::paced(fresh, 256 * 1024, 20ms));
  writeFile(dir_ / "big", "old");
  writeConfig({{"big", site.url("/big")}});

  test::StartedProgram first = test::startProgram(exe_, options());
  test::StartedProgram second = test::startProgram(exe_, options());
  test::ProgramResult results[] = {first.wait(), second.wait()};

  for (const test::ProgramResult& result : results) {
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out == "updated big\n" || result.out == "up-to-date big\n") << result.out;
  }
  EXPECT_EQ(readFile(dir_ / "big"), fresh);
  EXPECT_EQ(tempFilesIn(), std::vector<std::string>{});
}

TEST_F(Faults, UserAgentWithALineBreakIsRefusedBeforeAnyTraffic) {
  Site site;
  site.publish("/app", "content");
  // A configured line break would otherwise start a header of its own.
  writeFile(dir_ / "sync.yaml",
            "user_agent: \"fleet/1.0\\r\\nX-Injected: yes\"\nfiles:\n"
            "  - path: app\n    url: \"" +
                site.url("/app") + "\"\n");

  test::ProgramResult result = test::runProgram(exe_, options());

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "- app: fetch checksum: Get \"" + site.url("/app.sha256") +
                            "\": user agent contains a control character\n"
                            "error: one or more files failed\n");
  EXPECT_EQ(site.connectionCount(), 0);
}

// A limit whose nanoseconds overflow 64 bits is clamped to the largest one,
// not wrapped: 18446744074 s would wrap to 0.29 s and fail this slow server.
TEST_F(Faults, HugeTimeLimitIsClampedNotWrapped) {
  Site site;
  Behaviour answer = ok("slow but fine");
  site.route("/app.sha256", ok(digestOf("slow but fine") + "\n"));
  site.route("/app", [answer](test::RawConnection& c) {
    std::this_thread::sleep_for(1s);
    return answer(c);
  });
  writeFile(dir_ / "sync.yaml",
            "timeout_seconds: 18446744074\nfiles:\n"
            "  - path: app\n    url: \"" +
                site.url("/app") + "\"\n");

  test::ProgramResult result = test::runProgram(exe_, options());

  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "downloaded app\n");
}

TEST_F(Faults, UrlPasswordNeverShowsInAnyError) {
  const std::string password = "pw-S3cr3t-9f";
  const std::string secretUser = "user:" + password + "@";
  Site site;
  auto withUser = [&](int port, const std::string& target) {
    return "http://" + secretUser + "127.0.0.1:" + std::to_string(port) + target;
  };
  const test::ClosedPort closedPort;
  const int closed = closedPort.port();
  site.route("/redirect.sha256", redirectTo(withUser(closed, "/elsewhere.sha256")));
  site.route("/loop.sha256", redirectTo("/loop.sha256"));
  site.route("/stall.sha256", stallBeforeHead());
  site.publish("/file-redirect", "content");
  site.route("/file-redirect", redirectTo(withUser(closed, "/moved")));
  writeConfig({
      {"refused", withUser(closed, "/x")},
      {"status", withUser(site.port(), "/missing")},
      {"redirect", withUser(site.port(), "/redirect")},
      {"loop", withUser(site.port(), "/loop")},
      {"stall", withUser(site.port(), "/stall")},
      {"file-redirect", withUser(site.port(), "/file-redirect")},
  });

  test::ProgramResult result = test::runProgram(exe_, options());
  std::string log = readFile(dir_ / "sync.log");

  EXPECT_EQ(result.exitCode, 1);
  for (const auto& [name, text] : {std::pair{"stdout", result.out}, std::pair{"stderr", result.err},
                                   std::pair{"sync.log", log}}) {
    EXPECT_EQ(text.find(password), std::string::npos) << name << ":\n" << text;
  }
  // Each of the six errors names its URL, with the password as ***.
  for (const std::string entry :
       {"refused", "status", "redirect", "loop", "stall", "file-redirect"}) {
    std::size_t line = result.err.find("- " + entry + ": ");
    ASSERT_NE(line, std::string::npos) << entry << " did not fail:\n" << result.err;
    std::string text = result.err.substr(line, result.err.find('\n', line) - line);
    if (entry != "status") {
      EXPECT_NE(text.find("user:***@"), std::string::npos) << text;
    }
  }

  // A URL that does not parse fails at start-up and shows it redacted too.
  writeConfig({{"app", "http://" + secretUser + "127.0.0.1:port/x"}});
  test::ProgramResult startup = test::runProgram(exe_, options());
  EXPECT_EQ(startup.exitCode, 1);
  EXPECT_NE(startup.err.find("user:***@"), std::string::npos) << startup.err;
  EXPECT_EQ(startup.err.find(password), std::string::npos) << startup.err;
  EXPECT_EQ(readFile(dir_ / "sync.log").find(password), std::string::npos);
}

// Every lookup fails inside the private network; a later entry must get what
// it would have got without the failure before it, over the kept connection.
TEST_F(Faults, FailedLookupsLeaveLaterEntriesAndTheKeptConnectionAlone) {
  TALVORO_SKIP_UNDER_WINE(
      "Wine's server and helpers live outside the private network namespace the failed lookups "
      "need");
  std::string whyNot;
  bool ran = test::runInPrivateNetwork(
      [&] {
        Site site;
        site.route("/redirect.sha256", redirectTo("http://unresolvable.invalid/moved.sha256"));
        for (const char* name : {"/after-host", "/after-redirect", "/after-proxy"}) {
          site.publish(name, std::string("content of ") + name);
        }
        writeConfig({
            {"bad-host", "http://unresolvable.invalid/app"},
            {"after-host", site.url("/after-host")},
            {"bad-redirect", site.url("/redirect")},
            {"after-redirect", site.url("/after-redirect")},
            // Not loopback, so it goes through the proxy, whose name fails.
            {"bad-proxy", "http://192.0.2.1/app"},
            {"after-proxy", site.url("/after-proxy")},
        });
        test::RunOptions run = options();
        run.extraEnvironment = {"HTTP_PROXY=http://unresolvable-proxy.invalid:3128",
                                "NO_PROXY=unresolvable.invalid"};
        test::ProgramResult result = test::runProgram(exe_, run);

        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out,
                  "downloaded after-host\ndownloaded after-redirect\n"
                  "downloaded after-proxy\n");
        EXPECT_EQ(result.err,
                  "- bad-host: fetch checksum: Get \"http://unresolvable.invalid/app.sha256\": "
                  "lookup unresolvable.invalid: no such host\n"
                  "- bad-redirect: fetch checksum: Get "
                  "\"http://unresolvable.invalid/moved.sha256\": "
                  "lookup unresolvable.invalid: no such host\n"
                  "- bad-proxy: fetch checksum: Get \"http://192.0.2.1/app.sha256\": "
                  "lookup of proxy http://unresolvable-proxy.invalid:3128: no such host\n"
                  "error: one or more files failed\n");
        EXPECT_EQ(readFile(dir_ / "after-proxy"), "content of /after-proxy");
        // Seven requests reach the site, all on one kept connection.
        EXPECT_EQ(site.connectionCount(), 1);
      },
      whyNot);
  if (!ran) GTEST_SKIP() << whyNot;
}

// Puts bytes on a kept connection while it is idle between two entries, in a
// fixed order and without a sleep: the first server answers, then waits until
// the entry in between asks its own server for its checksum; it then sends
// the stray bytes, and that checksum is answered only once the program's side
// has acknowledged them. So the next entry starts with them waiting unread.
class StrayBytesBetweenEntries {
 public:
  // The first server: `response`, then `stray` on the same connection, kept.
  Behaviour answerThenSend(std::string response, std::string stray) {
    return [this, response, stray](test::RawConnection& c) {
      if (!c.send(response)) return false;
      if (!await(asked_)) return false;
      const bool delivered = c.send(stray) && c.waitUntilDelivered();
      signal(delivered_);
      return delivered;
    };
  }
  // The server in between: `response` once the stray bytes are in.
  Behaviour answerOnceDelivered(std::string response) {
    return [this, response](test::RawConnection& c) {
      signal(asked_);
      return await(delivered_) && c.send(response);
    };
  }

 private:
  void signal(bool& flag) {
    std::lock_guard lock(mutex_);
    flag = true;
    changed_.notify_all();
  }
  bool await(const bool& flag) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return flag; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;
  bool delivered_ = false;
};

// An idle kept connection that holds bytes nobody asked for is not used
// again: the next entry to that server gets a new connection. One without
// stray bytes is reused as before.
TEST_F(Faults, StrayBytesOnAnIdleKeptConnectionAreNotTakenForTheNextResponse) {
  const std::string fileA = "content of a\n";
  struct Row {
    const char* name;
    bool aIsCurrent;         // a is up to date: its checksum is its last request
    const char* stray;       // sent after a's last response
    const char* connection;  // the connection b's two requests arrive on
  } rows[] = {
      {"nothing", true, "", "1"},
      {"a line break", true, "\r\n", "2"},
      {"text", true, "JUNK", "2"},
      {"a body's excess after its announced length", false, "excess of the body", "2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    fs::path exe = test::installProgram(dir.path());
    auto stray = std::make_shared<StrayBytesBetweenEntries>();
    Site site;
    Site between;
    const std::string answerA =
        row.aIsCurrent ? responseHead(200, "OK", lengthField(65)) + digestOf(fileA) + "\n"
                       : responseHead(200, "OK", lengthField(fileA.size())) + fileA;
    site.publish("/a", fileA);
    site.route(row.aIsCurrent ? "/a.sha256" : "/a", stray->answerThenSend(answerA, row.stray));
    site.publish("/b", "content of b");
    between.publish("/m", "content of m");
    between.route("/m.sha256", stray->answerOnceDelivered(responseHead(200, "OK", lengthField(65)) +
                                                          digestOf("content of m") + "\n"));
    if (row.aIsCurrent) writeFile(dir / "a", fileA);
    writeFile(dir / "m", "content of m");
    test::writeConfig(dir.path(),
                      {{"a", site.url("/a")}, {"m", between.url("/m")}, {"b", site.url("/b")}},
                      kTimeoutSeconds);

    test::ProgramResult result = test::runProgram(exe, options());

    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, std::string(row.aIsCurrent ? "up-to-date a\n" : "downloaded a\n") +
                              "up-to-date m\ndownloaded b\n");
    EXPECT_EQ(readFile(dir / "a"), fileA);
    EXPECT_EQ(fs::exists(dir / "b") ? readFile(dir / "b") : "(none)", "content of b");
    std::vector<std::string> expected = {"1 /a.sha256"};
    if (!row.aIsCurrent) expected.push_back("1 /a");
    for (const char* target : {" /b.sha256", " /b"})
      expected.push_back(row.connection + std::string(target));
    EXPECT_EQ(site.numberedRequests(), expected);
  }
}

TEST_F(Faults, LogFifoWithoutReaderFailsAtOnce) {
  TALVORO_SKIP_UNDER_WINE("a FIFO is a Unix object with no Windows counterpart");
  ASSERT_EQ(::mkfifo((dir_ / "sync.log").c_str(), 0644), 0);
  Site site;
  site.publish("/app", "app");
  writeConfig({{"app", site.url("/app")}});

  test::ProgramResult result = test::runProgram(exe_, options());

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "error: open log file: open " + (dir_ / "sync.log").string() +
                            ": No such device or address\n");
  EXPECT_EQ(site.connectionCount(), 0);
}

// Targets whose content has no end (or waits): each fails at once, unread
// and with nothing requested but its checksum.
TEST_F(Faults, TargetsThatAreNotRegularFilesFailAtOnce) {
  TALVORO_SKIP_UNDER_WINE(
      "FIFOs, Unix sockets and /dev devices are Unix objects, shown to Windows programs in Wine's "
      "own way");
  fs::create_symlink("/dev/zero", dir_ / "zero");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  int writer = ::open((dir_ / "fifo").c_str(), O_RDWR);  // a writer that never closes
  ASSERT_GE(writer, 0);
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = (dir_ / "socket").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Site site;
  std::atomic<int> downloads{0};
  for (const char* name : {"/zero", "/fifo", "/socket"}) {
    site.route(std::string(name) + ".sha256", ok(digestOf("x") + "\n"));
    site.route(name, [&](test::RawConnection& c) {
      ++downloads;
      return ok("x")(c);
    });
  }
  site.publish("/good", "good");
  writeConfig({{"zero", site.url("/zero")},
               {"fifo", site.url("/fifo")},
               {"socket", site.url("/socket")},
               {"good", site.url("/good")}});

  test::ProgramResult result = test::runProgram(exe_, options());
  ::close(writer);
  ::close(listener);

  EXPECT_EQ(result.exitCode, 1);
  const std::string root = dir_.str();
  EXPECT_EQ(result.err, "- zero: calculate local sha256: open " + root +
                            "/zero: not a regular file (character device)\n"
                            "- fifo: calculate local sha256: open " +
                            root +
                            "/fifo: not a regular file (FIFO)\n"
                            "- socket: calculate local sha256: open " +
                            root +
                            "/socket: not a regular file (socket)\n"
                            "error: one or more files failed\n");
  EXPECT_EQ(result.out, "downloaded good\n");
  EXPECT_EQ(downloads.load(), 0);
  EXPECT_EQ(fs::read_symlink(dir_ / "zero"), "/dev/zero");
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
}

// A C string stops at the NUL: "evil\0x" would be created as "evil" and
// "keep\0" would be the existing "keep". Each entry fails at its first file
// operation instead.
TEST_F(Faults, PathsHoldingANulFailAsAnInvalidArgument) {
  writeFile(dir_ / "keep", "kept");
  Site site;
  site.publish("/evil", "evil");
  site.publish("/keep", "replaced");
  site.publish("/good", "good");
  writeConfig({{"evil\\0x", site.url("/evil")},
               {"keep\\0", site.url("/keep")},
               {"good", site.url("/good")}});

  test::ProgramResult result = test::runProgram(exe_, options());

  const std::string nul(1, '\0');
  EXPECT_EQ(result.exitCode, 1);
  // ERROR_INVALID_NAME on Windows, worded by Wine.
  const std::string invalid = test::platformText("Invalid argument", "Invalid name");
  const std::string root =
      test::platformText(dir_.str() + "/", test::programPath(dir_.path()) + "\\");
  EXPECT_EQ(result.err, "- evil" + nul + "x: calculate local sha256: open " + root + "evil" + nul +
                            "x: " + invalid + "\n" + "- keep" + nul +
                            ": calculate local sha256: open " + root + "keep" + nul + ": " +
                            invalid + "\n" + "error: one or more files failed\n");
  EXPECT_EQ(result.out, "downloaded good\n");
  EXPECT_FALSE(fs::exists(dir_ / "evil"));
  EXPECT_EQ(readFile(dir_ / "keep"), "kept");
  EXPECT_EQ(tempFilesIn(), std::vector<std::string>{});
}

// Told to stop in mid-download, the program removes its temporary file and
// ends by the same signal.
TEST_F(Faults, InterruptedInMidDownloadRemovesTheTempFileAndEndsByTheSignal) {
  TALVORO_SKIP_UNDER_WINE(
      "POSIX signal semantics; WindowsRun.CtrlCInMidDownloadRemovesTheTemporaryFile covers the "
      "console handler");
  const std::string old = "old release\n";
  const std::string fresh = patternedBytes(kMiB, 'i');
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    test::TempDir dir;
    fs::path exe = test::installProgram(dir.path());
    writeFile(dir / "app", old);
    Site site;
    site.route("/app.sha256", ok(digestOf(fresh) + "\n"));
    site.route("/app", stallInBody(fresh, fresh.size() / 2));
    writeFile(dir / "sync.yaml", "files:\n  - path: app\n    url: \"" + site.url("/app") + "\"\n");

    test::StartedProgram started = test::startProgram(exe, options());
    bool partial = waitForPartialTempFile(dir.path(), "app", 10s);
    ::kill(started.pid(), signal);
    test::ProgramResult result = started.wait();

    ASSERT_TRUE(partial) << "no temporary file appeared; stderr: " << result.err;
    EXPECT_EQ(result.signal, signal);
    EXPECT_EQ(readFile(dir / "app"), old);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
  }
}

// A name the file system takes whole leaves room for no ".N.tmp": the
// temporary name is shortened instead, never the target's.
TEST_F(Faults, LongestNamesAreSynced) {
  TALVORO_SKIP_UNDER_WINE(
      "Wine keeps names on the Linux file system, whose limit is 255 bytes, not Windows' 255 "
      "UTF-16 units");
  const std::string ascii(255, 'n');
  std::string accented;
  while (accented.size() < 254) accented += "\xC3\xA9";  // é
  Site site;
  site.publish("/ascii", "ascii");
  site.publish("/accented", "accented");
  writeConfig({{ascii, site.url("/ascii")}, {accented, site.url("/accented")}});

  test::ProgramResult result = test::runProgram(exe_, options());

  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "downloaded " + ascii + "\ndownloaded " + accented + "\n");
  EXPECT_EQ(readFile(dir_ / ascii), "ascii");
  EXPECT_EQ(readFile(dir_ / accented), "accented");
  EXPECT_EQ(tempFilesIn(), std::vector<std::string>{});
}

// The records of `log`, each without its timestamp; a line that is not a
// record (a console line that landed in the log) is kept whole behind "?".
std::vector<std::string> recordsOf(const std::string& log) {
  std::vector<std::string> records;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    std::string line = log.substr(start, end - start);
    start = end == std::string::npos ? log.size() : end + 1;
    bool stamped =
        line.size() > 20 && line[4] == '-' && line[10] == ' ' && line[13] == ':' && line[19] == ' ';
    records.push_back(stamped ? line.substr(20) : "?" + line);
  }
  return records;
}

// Text from a server reaches the console and the log with its controls
// escaped: it can neither clear a terminal nor forge a record of its own.
TEST_F(Faults, ForgedReasonPhraseAndLocationAreWrittenEscaped) {
  const std::string forged =
      "\x1b[2J\x1b[HNot Found\rFAKE 2026-01-01 00:00:00 SYNC completed successfully";
  const std::string shown =
      R"(\x1b[2J\x1b[HNot Found\rFAKE 2026-01-01 00:00:00 SYNC completed successfully)";
  const test::ClosedPort closedPort;
  const int closed = closedPort.port();
  const std::string elsewhere = "http://127.0.0.1:" + std::to_string(closed);
  Site site;
  site.route("/checksum.sha256", respond(404, forged, ""));
  site.route("/file.sha256", ok(digestOf("new") + "\n"));
  site.route("/file", respond(404, forged, ""));
  site.route("/moved.sha256", redirectTo("/a\x1b[2J\rFAKE"));
  site.route("/bent.sha256", redirectTo(elsewhere + "/\xc2\x9b\xff"));
  writeConfig({{"checksum", site.url("/checksum")},
               {"file", site.url("/file")},
               {"moved", site.url("/moved")},
               {"bent", site.url("/bent")}});

  test::ProgramResult result = test::runProgram(exe_, options());
  const std::string log = readFile(dir_ / "sync.log");

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  const std::string checksumError = "checksum: fetch checksum: unexpected status 404 " + shown;
  const std::string fileError = "file: download file: unexpected status 404 " + shown;
  const std::string movedError = "moved: fetch checksum: Get \"" + site.url("/moved.sha256") +
                                 "\": bad Location header: parse \"/a\\x1b[2J\\rFAKE\": "
                                 "invalid control character in URL";
  const std::string bentError = "bent: fetch checksum: Get \"" + elsewhere +
                                "/\\u009b\\xff\": connect to 127.0.0.1:" + std::to_string(closed) +
                                ": connection refused";
  EXPECT_EQ(result.err, "- " + checksumError + "\n- " + fileError + "\n- " + movedError + "\n- " +
                            bentError + "\nerror: one or more files failed\n");
  EXPECT_EQ(test::recordsOf(dir_ / "sync.log"),
            "ERROR " + checksumError + "\nERROR " + fileError + "\nERROR " + movedError +
                "\nERROR " + bentError + "\nERROR sync finished with failures\n");
  for (const auto& [name, text] : {std::pair{"stderr", result.err}, std::pair{"sync.log", log}}) {
    EXPECT_EQ(text.find_first_of("\x1b\r"), std::string::npos) << name;
    EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << name;
  }
  EXPECT_FALSE(fs::exists(dir_ / "file"));
  EXPECT_EQ(tempFilesIn(), std::vector<std::string>{});
}

// A proxy's password is hidden like any other: refused connection, refused
// tunnel and failed lookup of the proxy.
TEST_F(Faults, ProxyPasswordShowsInNoMessage) {
  const std::string password = "proxysecret";
  const test::ClosedPort closedPort;
  const int closed = closedPort.port();
  test::RawServer authProxy([](test::RawConnection& c) {
    if (!c.readHead().empty()) {
      (void)c.send(
          "HTTP/1.1 407 Proxy Authentication Required\r\n"
          "Proxy-Authenticate: Basic realm=\"p\"\r\nContent-Length: 0\r\n\r\n");
    }
  });
  auto proxyAt = [&](const std::string& hostPort) {
    return "http://puser:" + password + "@" + hostPort;
  };
  const std::string refusing = "127.0.0.1:" + std::to_string(closed);
  const std::string tunnelling = "127.0.0.1:" + std::to_string(authProxy.port());
  // Hosts behind a proxy are never looked up by the client; .invalid never resolves.
  writeConfig({{"plain", "http://files.talvoro-test.invalid/app"},
               {"secure", "https://files.talvoro-test.invalid/app"}});
  test::RunOptions run = options();
  run.extraEnvironment = {"HTTP_PROXY=" + proxyAt(refusing), "HTTPS_PROXY=" + proxyAt(tunnelling)};

  test::ProgramResult result = test::runProgram(exe_, run);

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            "- plain: fetch checksum: Get \"http://files.talvoro-test.invalid/app.sha256\": "
            "connect to proxy http://puser:***@" +
                refusing +
                ": connection refused\n"
                "- secure: fetch checksum: Get \"https://files.talvoro-test.invalid/app.sha256\": "
                "proxy http://puser:***@" +
                tunnelling +
                " refused the tunnel to files.talvoro-test.invalid: status 407\n"
                "error: one or more files failed\n");
  EXPECT_EQ(readFile(dir_ / "sync.log").find(password), std::string::npos);

  // The lookup, in a network of its own where no name resolves.
  writeConfig({{"plain", "http://files.talvoro-test.invalid/app"}});
  run.extraEnvironment = {"HTTP_PROXY=" + proxyAt("proxy.talvoro-test.invalid:3128")};
  std::string whyNot;
  bool ran = test::runInPrivateNetwork(
      [&] {
        test::ProgramResult lookup = test::runProgram(exe_, run);
        EXPECT_EQ(lookup.exitCode, 1);
        EXPECT_EQ(lookup.err,
                  "- plain: fetch checksum: Get \"http://files.talvoro-test.invalid/app.sha256\": "
                  "lookup of proxy http://puser:***@proxy.talvoro-test.invalid:3128: no such host\n"
                  "error: one or more files failed\n");
      },
      whyNot);
  if (!ran) GTEST_SKIP() << whyNot;
  EXPECT_EQ(readFile(dir_ / "sync.log").find(password), std::string::npos);
}

// A proxy libcurl refuses makes it quote the proxy in its own text: the
// password shows there as *** too, and a short one garbles nothing.
TEST_F(Faults, ProxyPasswordShowsInNoTextOfTheTransport) {
  const test::ClosedPort closedPort;
  const std::string at = "@127.0.0.1:" + std::to_string(closedPort.port());
  struct Row {
    std::string scheme;
    std::string password;
  } rows[] = {{"socks9", "SECRET"}, {"ftp", "SECRET"}, {"htp", "SECRET"}, {"socks9", "a"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.scheme + " " + row.password);
    test::TempDir dir;
    fs::path exe = test::installProgram(dir.path());
    test::writeConfig(dir.path(), {{"app", "http://files.talvoro-test.invalid/app"}},
                      kTimeoutSeconds);
    test::RunOptions run = options();
    run.extraEnvironment = {"HTTP_PROXY=" + row.scheme + "://user:" + row.password + at};

    test::ProgramResult result = test::runProgram(exe, run);

    const std::string shown = row.scheme + "://user:***" + at;
    const std::string cause =
        "fetch checksum: Get \"http://files.talvoro-test.invalid/app.sha256\": connect to proxy " +
        shown + ": Unsupported proxy scheme for '" + shown + "'";
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "- app: " + cause + "\nerror: one or more files failed\n");
    EXPECT_EQ(test::recordsOf(dir / "sync.log"),
              "ERROR app: " + cause + "\nERROR sync finished with failures\n");
    const std::string secret = ":" + row.password + "@";
    for (const std::string& text : {result.out, result.err, readFile(dir / "sync.log")}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
      if (row.password.size() > 1) {
        EXPECT_EQ(text.find(row.password), std::string::npos) << text;
      }
    }
  }

  // And a proxy that works still gets the credentials, decoded.
  const std::string content = "via the proxy";
  std::mutex mutex;
  std::vector<std::string> heads;
  test::RawServer proxy([&](test::RawConnection& c) {
    for (std::string head; !(head = c.readHead()).empty();) {
      {
        std::lock_guard lock(mutex);
        heads.push_back(head);
      }
      const bool checksum = test::requestLine(head).find(".sha256 ") != std::string::npos;
      const std::string body = checksum ? digestOf(content) + "\n" : content;
      if (!c.send(::talvoro::responseHead(200, "OK", lengthField(body.size())) + body)) return;
    }
  });
  writeConfig({{"app", "http://files.talvoro-test.invalid/app"}});
  test::RunOptions run = options();
  run.extraEnvironment = {"HTTP_PROXY=http://puser:p%40ss%3Aw@127.0.0.1:" +
                          std::to_string(proxy.port())};
  test::ProgramResult result = test::runProgram(exe_, run);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "downloaded app\n");
  EXPECT_EQ(readFile(dir_ / "app"), content);
  std::lock_guard lock(mutex);
  ASSERT_EQ(heads.size(), 2u);
  for (const std::string& head : heads) {
    const std::vector<std::string> lines = test::headerLines(head);
    // puser:p@ss:w
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Proxy-Authorization: Basic cHVzZXI6cEBzczp3"),
              lines.end())
        << head;
  }
}

struct stat statusOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// Run as root, a replacement keeps setuid and setgid only for the owner and
// group that had them; a link at the target is replaced by a new file and
// gives it nothing of the file it pointed to.
TEST_F(Faults, ReplacementCarriesNoPrivilegeToAnotherOwner) {
  TALVORO_SKIP_UNDER_WINE("Windows files carry no owner, group or setuid bits");
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as another user";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  const uid_t root = 0;
  auto oldFile = [&](const std::string& name, uid_t owner, gid_t group, unsigned mode) {
    writeFile(dir_ / name, "old " + name);
    ASSERT_EQ(::chown((dir_ / name).c_str(), owner, group), 0);
    ASSERT_EQ(::chmod((dir_ / name).c_str(), mode), 0);  // after chown, which clears the bits
  };
  oldFile("nobodys", nobody->pw_uid, nobody->pw_gid, 04755);
  oldFile("group", root, nobody->pw_gid, 02755);
  oldFile("roots", root, root, 06755);
  oldFile("setuid-fixture", root, root, 04755);
  fs::create_symlink("setuid-fixture", dir_ / "linked");
  Site site;
  for (const std::string name : {"nobodys", "group", "roots", "linked"}) {
    site.publish("/" + name, "new " + name);
  }
  writeConfig({{"nobodys", site.url("/nobodys")},
               {"group", site.url("/group")},
               {"roots", site.url("/roots")},
               {"linked", site.url("/linked")}});

  test::ScopedUmask umask(022);
  test::ProgramResult result = test::runProgram(exe_, options());

  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "updated nobodys\nupdated group\nupdated roots\nupdated linked\n");
  struct Expected {
    std::string name;
    unsigned mode;
  } expected[] = {
      {"nobodys", 0100755},  // was nobody's 4755: now root's, without setuid
      {"group", 0100755},    // was root:nogroup 2755: now root:root, without setgid
      {"roots", 0106755},    // root:root before and after: kept
      {"linked", 0100644},   // a link counts as no file: 0666 less the umask
  };
  for (const Expected& file : expected) {
    SCOPED_TRACE(file.name);
    const struct stat info = statusOf(dir_ / file.name);
    EXPECT_EQ(info.st_mode, file.mode) << std::oct << info.st_mode;
    EXPECT_EQ(info.st_uid, root);
    EXPECT_EQ(info.st_gid, root);
    EXPECT_EQ(readFile(dir_ / file.name), "new " + file.name);
  }
  // The file the link pointed to is untouched.
  const struct stat fixture = statusOf(dir_ / "setuid-fixture");
  EXPECT_EQ(fixture.st_mode, 0104755u) << std::oct << fixture.st_mode;
  EXPECT_EQ(readFile(dir_ / "setuid-fixture"), "old setuid-fixture");
  EXPECT_EQ(tempFilesIn(), std::vector<std::string>{});
}

TEST_F(Faults, FailingConsoleWritesEndNoRun) {
  struct Case {
    std::string name;
    std::function<void(test::RunOptions&)> console;
  };
  const std::vector<Case> cases = {
      {"both streams on a full disk",
       [](test::RunOptions& run) { run.stdoutFile = run.stderrFile = "/dev/full"; }},
      {"both pipes without reader", [](test::RunOptions& run) { run.outputReadersGone = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    fs::path exe = test::installProgram(dir.path());
    Site site;
    site.publish("/first", "first");
    site.publish("/third", "third");
    writeFile(dir / "sync.yaml", "files:\n  - path: first\n    url: \"" + site.url("/first") +
                                     "\"\n  - path: second\n    url: \"" + site.url("/missing") +
                                     "\"\n  - path: third\n    url: \"" + site.url("/third") +
                                     "\"\n");
    test::RunOptions run = options();
    c.console(run);
    test::ProgramResult result = test::runProgram(exe, run);

    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(
        recordsOf(readFile(dir / "sync.log")),
        (std::vector<std::string>{"DOWNLOADED first",
                                  "ERROR second: fetch checksum: unexpected status 404 Not Found",
                                  "DOWNLOADED third", "ERROR sync finished with failures"}));
    EXPECT_EQ(readFile(dir / "third"), "third");
  }
}

TEST_F(Faults, ClosedStandardStreamsNeverReceiveTheLog) {
  TALVORO_SKIP_UNDER_WINE(
      "closed POSIX descriptors 0 to 2 reach a Windows program as Wine's own handles");
  for (const std::vector<int>& closed :
       std::vector<std::vector<int>>{{0}, {1}, {2}, {1, 2}, {0, 1, 2}}) {
    std::string name;
    for (int fd : closed) name += std::to_string(fd) + " ";
    SCOPED_TRACE("closed: " + name);
    test::TempDir dir;
    fs::path exe = test::installProgram(dir.path());
    Site site;
    site.publish("/app", "app");
    writeFile(dir / "sync.yaml", "files:\n  - path: app\n    url: \"" + site.url("/app") +
                                     "\"\n  - path: gone\n    url: \"" + site.url("/gone") +
                                     "\"\n");
    test::RunOptions run = options();
    run.closedDescriptors = closed;
    test::ProgramResult result = test::runProgram(exe, run);

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(recordsOf(readFile(dir / "sync.log")),
              (std::vector<std::string>{
                  "DOWNLOADED app", "ERROR gone: fetch checksum: unexpected status 404 Not Found",
                  "ERROR sync finished with failures"}));
    // What the console still has gets its lines.
    bool outOpen = std::find(closed.begin(), closed.end(), 1) == closed.end();
    bool errOpen = std::find(closed.begin(), closed.end(), 2) == closed.end();
    EXPECT_EQ(result.out, outOpen ? "downloaded app\n" : "");
    EXPECT_EQ(result.err, errOpen ? "- gone: fetch checksum: unexpected status 404 Not Found\n"
                                    "error: one or more files failed\n"
                                  : "");
  }
}

}  // namespace
}  // namespace talvoro
