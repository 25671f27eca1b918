// The terminal a person is watching, for a status line drawn beside the
// program's normal output.
//
// There is one only when standard error is a terminal (on Windows, a
// console). The line is then written to the controlling terminal itself
// (/dev/tty, CONOUT$), never into standard error's stream, so nothing of it
// can reach a pipe, a file or the run log. Writes that fail are ignored. On
// POSIX a write is dropped while the process is not in the terminal's
// foreground process group (a background job), and never stops the process.
#pragma once

#include <memory>
#include <string_view>

namespace talvoro {

class StatusTerminal {
 public:
  virtual ~StatusTerminal() = default;
  // The terminal's width in columns now (it may be resized); 80 when unknown.
  virtual int columns() const = 0;
  virtual void write(std::string_view bytes) = 0;
};

// The terminal when standard error is one and it can be opened, else null.
// Implemented per platform.
std::unique_ptr<StatusTerminal> openStatusTerminal();

}  // namespace talvoro
