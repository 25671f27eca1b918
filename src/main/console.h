// Standard output and error as the program writes them: UTF-8 lines that end
// in a line feed alone, on every platform.
#pragma once

namespace talvoro {

// Called once at start, before anything is written. On Windows it puts both
// streams in binary mode, so no carriage return is added before a line feed;
// lines shown in a console window go through WriteConsoleW in fmt's print, so
// non-ASCII paths show correctly there, while redirected output stays UTF-8.
// Implemented per platform (POSIX: nothing to do).
void prepareConsole();

}  // namespace talvoro
