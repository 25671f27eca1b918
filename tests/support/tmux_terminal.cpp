#include "support/tmux_terminal.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace talvoro::test {
namespace {

// Runs `command` with sh and returns its standard output; `ok` tells whether
// it exited with status 0.
std::string outputOf(const std::string& command, bool& ok) {
  std::string output;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ok = false;
    return output;
  }
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, got);
  }
  const int status = ::pclose(pipe);
  ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return output;
}

}  // namespace

bool tmuxAvailable() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

TmuxTerminal::TmuxTerminal(const std::filesystem::path& socketDir, int columns, int rows,
                           const std::string& command)
    : socket_(socketDir / "tmux.socket") {
  // -u: UTF-8 whatever the locale of the test; the window's own size, not
  // the size of a client (there is none).
  bool ok = false;
  outputOf("env -u TMUX timeout 10 tmux -u -f /dev/null -S " + shellQuoted(socket_.string()) +
               " new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
               " " + shellQuoted(command) + " 2>&1",
           ok);
  if (!ok) throw std::runtime_error("tmux did not start");
}

TmuxTerminal::~TmuxTerminal() { (void)tmux("kill-server"); }

std::string TmuxTerminal::tmux(const std::string& arguments) const {
  bool ok = false;
  return outputOf("env -u TMUX timeout 10 tmux -u -f /dev/null -S " +
                      shellQuoted(socket_.string()) + " " + arguments + " 2>/dev/null",
                  ok);
}

std::string TmuxTerminal::screen() const {
  // -J joins the rows a long line wrapped onto; it keeps trailing blanks,
  // which are cut here.
  const std::string captured = tmux("capture-pane -p -J");
  std::string rows;
  std::size_t start = 0;
  while (start < captured.size()) {
    std::size_t end = captured.find('\n', start);
    if (end == std::string::npos) end = captured.size();
    std::string row = captured.substr(start, end - start);
    row.erase(row.find_last_not_of(' ') + 1);
    rows += row + "\n";
    start = end + 1;
  }
  while (!rows.empty() && rows.back() == '\n') rows.pop_back();
  return rows;
}

}  // namespace talvoro::test
