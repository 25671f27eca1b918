// The live status line, seen in a real pseudo-terminal (script(1) runs the
// executable on one): it shows during a slow download and leaves the screen
// and the log exactly as a run without a terminal leaves them.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/digest.h"
#include "support/http_server.h"
#include "support/program.h"
#include "support/raw_server.h"
#include "support/run_files.h"
#include "support/temp_dir.h"
#include "support/terminal_job.h"
#include "support/tmux_terminal.h"
#include "support/utf8_encode.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kSlowSize = 2 * 1024 * 1024;
constexpr std::size_t kPiece = 64 * 1024;
constexpr std::string_view kFast = "served at once\n";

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
  server.server().Get("/fast", [](const httplib::Request&, httplib::Response& reply) {
    reply.set_content(std::string(kFast), "application/octet-stream");
  });
  server.server().Get("/fast.sha256", [](const httplib::Request&, httplib::Response& reply) {
    reply.set_content(test::digestOf(std::string(kFast)) + "\n", "text/plain");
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

// A background job (`talvoro >out &` from a shell with job control) draws no
// status line: with `stty tostop` a write to the terminal would stop it for
// good. Its own lines on standard error keep the terminal's job control: with
// TOSTOP they stop it, as they stop any program.
TEST(StatusLine, BackgroundJobDrawsNothingAndIsStoppedOnlyByItsOwnLines) {
  TALVORO_SKIP_UNDER_WINE("job control of a POSIX terminal");
  const std::string slow(kSlowSize, 's');
  test::HttpServer server;
  serve(server, slow);
  const struct Row {
    const char* what;
    bool tostop;
    std::vector<test::ConfigEntry> entries;
    std::optional<std::chrono::milliseconds> foregroundFor;
    bool checkPassesInTheBackground;  // the always-foreground shim preloaded
    std::string end;
    std::string out;
    std::string terminal;  // the terminal turns each line feed into CR LF
    std::string records;
  } rows[] = {
      {"every entry succeeds, tostop",
       true,
       {{"slow", server.url("/slow")}, {"fast", server.url("/fast")}},
       std::nullopt,
       false,
       "exited 0",
       "downloaded slow\ndownloaded fast\n",
       "",
       "DOWNLOADED slow\nDOWNLOADED fast\nSYNC completed successfully\n"},
      {"an entry fails, tostop: its line stops the job",
       true,
       {{"fast", server.url("/fast")}, {"missing", server.url("/missing")}},
       std::nullopt,
       false,
       "stopped by signal " + std::to_string(SIGTTOU),
       "downloaded fast\n",
       "",
       "DOWNLOADED fast\nERROR missing: fetch checksum: unexpected status 404 Not Found\n"},
      {"an entry fails, no tostop: its lines reach the terminal",
       false,
       {{"fast", server.url("/fast")}, {"missing", server.url("/missing")}},
       std::nullopt,
       false,
       "exited 1",
       "downloaded fast\n",
       "- missing: fetch checksum: unexpected status 404 Not Found\r\n"
       "error: one or more files failed\r\n",
       "DOWNLOADED fast\nERROR missing: fetch checksum: unexpected status 404 Not Found\n"
       "ERROR sync finished with failures\n"},
      // The line drawn in the foreground stays where it was; the shell owns
      // the terminal by then.
      {"moved to the background in mid-download (Ctrl-Z, bg), tostop",
       true,
       {{"slow", server.url("/slow")}},
       700ms,
       false,
       "exited 0",
       "downloaded slow\n",
       "",
       "DOWNLOADED slow\nSYNC completed successfully\n"},
      // SIGTTOU is blocked while the line is written: the write goes through.
      {"the foreground check passes but the job is in the background, tostop",
       true,
       {{"fast", server.url("/fast")}},
       std::nullopt,
       true,
       "exited 0",
       "downloaded fast\n",
       "\r[1/1] fast: checksum\x1b[K",
       "DOWNLOADED fast\nSYNC completed successfully\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::TempDir dir;
    const fs::path exe = test::installProgram(dir.path());
    test::writeConfig(dir.path(), row.entries);
    test::TerminalJobOptions options;
    options.tostop = row.tostop;
    options.foregroundFor = row.foregroundFor;
    if (row.checkPassesInTheBackground) {
      options.extraEnvironment.push_back(std::string("LD_PRELOAD=") + ALWAYS_FOREGROUND_SHIM);
#if defined(__SANITIZE_ADDRESS__)
      // The shim is loaded ahead of the sanitizer's runtime, which is fine here.
      options.extraEnvironment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
    }
    options.stdoutFile = dir / "out.txt";
    const test::TerminalJobResult job = test::runAsBackgroundJob(exe, options);
    EXPECT_EQ(test::describe(job), row.end);
    if (row.foregroundFor) {
      EXPECT_TRUE(job.terminal.starts_with("\r[1/1] slow: ")) << job.terminal;
      EXPECT_NE(job.terminal.find("[1/1] slow: download "), std::string::npos) << job.terminal;
    } else if (row.checkPassesInTheBackground) {
      // Drawn, and erased at the end.
      EXPECT_TRUE(job.terminal.starts_with(row.terminal)) << job.terminal;
      EXPECT_TRUE(job.terminal.ends_with("\r\x1b[K")) << job.terminal;
    } else {
      EXPECT_EQ(job.terminal, row.terminal);
    }
    EXPECT_EQ(test::readFile(dir / "out.txt"), row.out);
    EXPECT_EQ(test::recordsOf(dir / "sync.log"), row.records);
  }
}

// Runs the program installed in `dir` in a tmux window `columns` wide, calls
// `watch` with the screen about every 50 ms while it runs, and returns the
// screen it leaves and its exit status (-1 when it did not end within 60 s).
struct TerminalRun {
  std::string finalScreen;
  int exitStatus = -1;
};

template <typename Watch>
TerminalRun runInTmux(const fs::path& dir, int columns, Watch watch) {
  const fs::path status = dir / "exit-status";
  // The command ends in a sleep so that the screen stays as the program left
  // it; the terminal's destructor ends both.
  const std::string command = "cd " + test::shellQuoted(dir.string()) +
                              " && env -i PATH=/usr/bin:/bin TZ=UTC ./talvoro; echo $? >" +
                              test::shellQuoted(status.string()) + "; exec sleep 120";
  test::TmuxTerminal terminal(dir, columns, 24, command);
  TerminalRun run;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!fs::exists(status) && std::chrono::steady_clock::now() < deadline) {
    watch(terminal.screen());
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(50ms);  // the status file is written before its text
  if (fs::exists(status)) run.exitStatus = std::stoi(test::readFile(status));
  run.finalScreen = terminal.screen();
  return run;
}

std::string withoutFinalLineFeed(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Two entries, `path` (a slow download) and a missing one, run twice, each
// in a directory of its own: on an 80-column terminal, its status lines
// collected, and redirected, for the screen the first run must end with.
struct BesideARedirectedRun {
  explicit BesideARedirectedRun(const std::string& path) {
    test::HttpServer server;
    serve(server, slow);
    const std::vector<test::ConfigEntry> entries = {{path, server.url("/slow")},
                                                    {"missing", server.url("/missing")}};
    for (const test::TempDir* dir : {&onTerminal, &redirected}) {
      test::installProgram(dir->path());
      test::writeConfig(dir->path(), entries);
    }
    run = runInTmux(onTerminal.path(), 80, [&](const std::string& screen) {
      if (screen.starts_with("[1/2] ")) statusScreens.insert(screen);
    });
    plain = test::runProgram(redirected / "talvoro");
    expectedOutput = "downloaded " + path +
                     "\n- missing: fetch checksum: unexpected status 404 Not Found\n"
                     "error: one or more files failed\n";
  }

  const std::string slow = std::string(kSlowSize, 's');
  test::TempDir onTerminal;
  test::TempDir redirected;
  TerminalRun run;
  test::ProgramResult plain;
  std::set<std::string> statusScreens;
  std::string expectedOutput;  // of the redirected run
};

TEST(StatusLine, WidePathIsCutToTheColumnsAndTheScreenEndsAsARedirectedRunLeavesIt) {
  TALVORO_SKIP_UNDER_WINE("tmux runs POSIX programs; Wine's console is another device");
  if (!test::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  // 48 ideographs: 96 columns, 144 bytes.
  std::string wide;
  for (char32_t i = 0; i < 48; ++i) test::appendUtf8(wide, 0x4E00 + 37 * i);
  const BesideARedirectedRun runs(wide);

  // "[1/2] " and 36 ideographs take 78 of the 79 columns the line may use;
  // a 37th would need two more.
  std::string expectedLine = "[1/2] ";
  for (char32_t i = 0; i < 36; ++i) test::appendUtf8(expectedLine, 0x4E00 + 37 * i);
  EXPECT_EQ(runs.run.exitStatus, 1);
  EXPECT_EQ(runs.plain.exitCode, 1);
  ASSERT_FALSE(runs.statusScreens.empty()) << runs.run.finalScreen;
  for (const std::string& screen : runs.statusScreens) {
    EXPECT_EQ(screen, expectedLine) << "the status line takes one row, cut at a character";
  }
  EXPECT_EQ(runs.run.finalScreen, withoutFinalLineFeed(runs.plain.out + runs.plain.err));
  EXPECT_EQ(runs.plain.out + runs.plain.err, runs.expectedOutput);
  EXPECT_EQ(test::recordsOf(runs.onTerminal / "sync.log"),
            test::recordsOf(runs.redirected / "sync.log"));
  EXPECT_EQ(test::readFile(runs.onTerminal / wide), runs.slow);
}

// `text` as a terminal shows it: each tab moved on to the next stop of eight.
std::string withTabsExpanded(const std::string& text) {
  std::string shown;
  std::size_t column = 0;
  for (char c : text) {
    if (c == '\t') {
      do {
        shown += ' ';
      } while (++column % 8 != 0);
    } else {
      shown += c;
      column = c == '\n' ? 0 : column + 1;
    }
  }
  return shown;
}

// A tab in the path is drawn as "\t" on the status line, two columns as the
// line's cut counts them, not a jump to the next tab stop: no redraw wraps,
// and the screen ends as a redirected run leaves it, whose outcome line keeps
// the tabs as they are.
TEST(StatusLine, TabsInThePathAreShownEscapedAndTheScreenEndsAsARedirectedRunLeavesIt) {
  TALVORO_SKIP_UNDER_WINE("tmux runs POSIX programs; Wine's console is another device");
  if (!test::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  const std::string tabbed = "a\tb\tc\td\te\tf\tg\th";
  const BesideARedirectedRun runs(tabbed);

  EXPECT_EQ(runs.run.exitStatus, 1);
  EXPECT_EQ(runs.plain.exitCode, 1);
  ASSERT_FALSE(runs.statusScreens.empty()) << runs.run.finalScreen;
  for (const std::string& screen : runs.statusScreens) {
    EXPECT_TRUE(screen.starts_with(R"([1/2] a\tb\tc\td\te\tf\tg\th: )")) << screen;
    EXPECT_LT(screen.size(), 80u) << screen;
  }
  EXPECT_EQ(runs.plain.out + runs.plain.err, runs.expectedOutput);
  EXPECT_EQ(runs.run.finalScreen,
            withoutFinalLineFeed(withTabsExpanded(runs.plain.out + runs.plain.err)));
  EXPECT_EQ(test::readFile(runs.onTerminal / tabbed), runs.slow);
}

// The rate a status line tells ("…, 85.3 KiB/s, …") in bytes per second;
// negative when it tells none.
double rateIn(const std::string& line) {
  const std::size_t end = line.find("/s");
  const std::size_t start = line.rfind(", ", end);
  if (end == std::string::npos || start == std::string::npos) return -1;
  const std::string rate = line.substr(start + 2, end - start - 2);  // "85.3 KiB"
  const std::size_t blank = rate.find(' ');
  const double number = std::stod(rate.substr(0, blank));
  const std::string unit = rate.substr(blank + 1);
  const double scale = unit == "KiB" ? 1024 : unit == "MiB" ? 1024 * 1024 : 1;
  return number * scale;
}

// A raw server sends the download's head, waits 2 s, sends a quarter of the
// body, waits 3 s, then sends the rest. The line must read "download" from
// the head on, and keep being redrawn through both stalls: the rate falling,
// the time left unknown.
TEST(StatusLine, ShowsTheDownloadFromItsHeadAndKeepsMovingThroughAStall) {
  TALVORO_SKIP_UNDER_WINE("tmux runs POSIX programs; Wine's console is another device");
  if (!test::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  const std::string body(1024 * 1024, 'b');
  const std::string quarter = body.substr(0, body.size() / 4);
  test::RawServer server([&](test::RawConnection& connection) {
    for (;;) {
      const std::string request = test::requestLine(connection.readHead());
      if (request.starts_with("GET /stall.sha256 ")) {
        const std::string digest = test::digestOf(body) + "\n";
        if (!connection.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(digest.size()) +
                             "\r\n\r\n" + digest)) {
          return;
        }
      } else if (request.starts_with("GET /stall ")) {
        (void)connection.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n");
        std::this_thread::sleep_for(2s);
        (void)connection.send(quarter);
        std::this_thread::sleep_for(3s);
        (void)connection.send(body.substr(quarter.size()));
      } else {
        return;
      }
    }
  });
  test::TempDir dir;
  test::installProgram(dir.path());
  test::writeConfig(dir.path(), {{"stall", server.url("/stall")}});

  // Each new text of the line, in order.
  std::vector<std::string> lines;
  const TerminalRun run = runInTmux(dir.path(), 100, [&](const std::string& screen) {
    if (screen.starts_with("[1/1] stall: ") && (lines.empty() || lines.back() != screen)) {
      lines.push_back(screen);
    }
  });

  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.finalScreen, "downloaded stall");
  EXPECT_EQ(test::readFile(dir / "stall"), body);
  std::string seen;
  for (const std::string& line : lines) seen += line + "\n";
  std::vector<std::string> headStall;
  std::vector<std::string> quarterStall;
  for (const std::string& line : lines) {
    if (line.starts_with("[1/1] stall: download 0 B of 1.0 MiB")) headStall.push_back(line);
    if (line.starts_with("[1/1] stall: download 256.0 KiB of 1.0 MiB")) {
      quarterStall.push_back(line);
    }
  }
  // Through the wait for the first byte: the download and its size, then a
  // rate of nothing and no time left to tell.
  ASSERT_FALSE(headStall.empty()) << seen;
  EXPECT_EQ(headStall.back(), "[1/1] stall: download 0 B of 1.0 MiB, 0 B/s, time left unknown")
      << seen;
  // Through the second stall, redrawn at least once a second with a rate
  // that only falls, and the time left unknown after 2 s without a byte.
  ASSERT_GE(quarterStall.size(), 3u) << seen;
  for (std::size_t i = 1; i < quarterStall.size(); ++i) {
    EXPECT_LT(rateIn(quarterStall[i]), rateIn(quarterStall[i - 1])) << seen;
  }
  EXPECT_TRUE(quarterStall.back().ends_with(", time left unknown")) << seen;
}

}  // namespace
}  // namespace talvoro
