// The status terminal on Windows: the console's screen buffer (CONOUT$),
// when standard error is a console.
#include <windows.h>

#include "os/status_terminal.h"

namespace talvoro {
namespace {

class ConsoleTerminal final : public StatusTerminal {
 public:
  explicit ConsoleTerminal(HANDLE console) : console_(console) {}
  ~ConsoleTerminal() override { CloseHandle(console_); }

  int columns() const override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(console_, &info)) return 80;
    return info.srWindow.Right - info.srWindow.Left + 1;
  }

  void write(std::string_view bytes) override {
    DWORD written = 0;
    (void)WriteFile(console_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }

 private:
  HANDLE console_;
};

}  // namespace

std::unique_ptr<StatusTerminal> openStatusTerminal() {
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) return nullptr;
  HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return nullptr;
  // The line is drawn with "\r" and the erase-line sequence; consoles that
  // cannot take the sequence get no line.
  DWORD consoleMode = 0;
  if (!GetConsoleMode(console, &consoleMode) ||
      !SetConsoleMode(console, consoleMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    CloseHandle(console);
    return nullptr;
  }
  return std::make_unique<ConsoleTerminal>(console);
}

}  // namespace talvoro
