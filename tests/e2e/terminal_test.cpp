// The live status line, seen in a real pseudo-terminal (script(1) runs the
// executable on one): it shows during a slow download and leaves the screen
// and the log exactly as a run without a terminal leaves them.
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/digest.h"
#include "support/http_server.h"
#include "support/program.h"
#include "support/run_files.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kSlowSize = 2 * 1024 * 1024;
constexpr std::size_t kPiece = 64 * 1024;

// What stays on a screen after `bytes` were written to it: carriage return,
// line feed and "erase to the end of the line" are the only controls the
// program may send; anything else is kept as it is, so that it shows.
std::string finalScreen(const std::string& bytes) {
  std::string screen;
  std::string line;
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      screen += line + "\n";
      line.clear();
      column = 0;
    } else if (bytes.compare(i, 3, "\x1b[K") == 0) {
      line.resize(column);
      i += 2;
    } else {
      if (column < line.size()) {
        line[column] = c;
      } else {
        line += c;
      }
      ++column;
    }
  }
  return screen + line;
}

// Serves /slow in pieces over about two seconds, /fast at once, both with
// their digests, and a 404 for the rest.
void serve(test::HttpServer& server, const std::string& slow) {
  server.server().Get("/slow", [&slow](const httplib::Request&, httplib::Response& reply) {
    reply.set_content_provider(slow.size(), "application/octet-stream",
                               [&slow](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 std::this_thread::sleep_for(60ms);
                                 sink.write(slow.data() + offset,
                                            std::min(kPiece, slow.size() - offset));
                                 return true;
                               });
  });
  server.server().Get("/slow.sha256", [&slow](const httplib::Request&, httplib::Response& reply) {
    reply.set_content(test::digestOf(slow) + "\n", "text/plain");
  });
  server.start();
}

TEST(StatusLine, ShowsOnATerminalAndLeavesTheScreenAndLogOfARedirectedRun) {
  TALVORO_SKIP_UNDER_WINE(
      "script(1) gives a POSIX pseudo-terminal; Wine's console is another device");
  if (std::system("command -v script >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "script(1) (package bsdutils) is not installed";
  }
  const std::string slow(kSlowSize, 's');
  test::HttpServer server;
  serve(server, slow);
  const std::vector<test::ConfigEntry> entries = {{"slow", server.url("/slow")},
                                                  {"missing", server.url("/missing")}};
  test::TempDir onTerminal;
  test::TempDir redirected;
  const fs::path exe = test::installProgram(onTerminal.path());
  test::installProgram(redirected.path());
  test::writeConfig(onTerminal.path(), entries);
  test::writeConfig(redirected.path(), entries);

  const fs::path screenBytes = onTerminal / "screen.bytes";
  const std::string command = "timeout 60 script -qfec '" + exe.string() + "' /dev/null >'" +
                              screenBytes.string() + "' 2>&1 </dev/null";
  const int status = std::system(command.c_str());
  const test::ProgramResult plain = test::runProgram(redirected / "talvoro");

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(plain.exitCode, 1);
  const std::string bytes = test::readFile(screenBytes);
  EXPECT_NE(bytes.find("[1/2] slow: download "), std::string::npos) << bytes;
  EXPECT_NE(bytes.find(" of 2.0 MiB"), std::string::npos) << bytes;
  // The terminal turns each line feed into CR LF; what a person sees at the
  // end is the redirected run's output, line for line.
  EXPECT_EQ(finalScreen(bytes), plain.out + plain.err);
  EXPECT_EQ(plain.out + plain.err,
            "downloaded slow\n- missing: fetch checksum: unexpected status 404 Not Found\n"
            "error: one or more files failed\n");
  EXPECT_EQ(test::recordsOf(onTerminal / "sync.log"), test::recordsOf(redirected / "sync.log"));
  EXPECT_EQ(test::readFile(onTerminal / "slow"), slow);
}

}  // namespace
}  // namespace talvoro
