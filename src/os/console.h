// The program's lines on standard output and standard error.
//
// Each line is handed over and flushed at once, so that it keeps its place
// among the log records and the other stream's lines when both are captured
// together. A failed write (a full disk, a reader that closed the pipe, a
// closed descriptor) is ignored: the line is lost and the run goes on.
#pragma once

#include <functional>
#include <string_view>

namespace talvoro {

void printOut(std::string_view text);
void printErr(std::string_view text);

// Called before every line on either stream (a status line on the terminal
// erases itself there); nullptr for nothing.
void setBeforeConsoleLine(std::function<void()> hook);

}  // namespace talvoro
