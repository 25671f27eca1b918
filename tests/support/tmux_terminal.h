// A real terminal emulator for tests that look at the screen: a tmux server
// of the test's own (its socket in a temporary directory, no configuration
// read), with one window of a chosen size running one shell command.
//
// Every tmux call is bounded in time; the destructor kills the server and
// whatever still runs in it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace talvoro::test {

// True when tmux can be run.
bool tmuxAvailable();

// `text` in single quotes for sh.
std::string shellQuoted(const std::string& text);

class TmuxTerminal {
 public:
  // Starts `command` (sh syntax) in a window `columns` wide and `rows` high;
  // `socketDir` holds the server's socket. Throws std::runtime_error when
  // tmux does not start.
  TmuxTerminal(const std::filesystem::path& socketDir, int columns, int rows,
               const std::string& command);
  ~TmuxTerminal();
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  // The visible screen as tmux shows it: the rows a long line wrapped onto
  // joined again, each row without its trailing blanks, rows separated by
  // line feeds, the empty rows at the bottom left out.
  std::string screen() const;

 private:
  std::string tmux(const std::string& arguments) const;

  std::filesystem::path socket_;
};

}  // namespace talvoro::test
