#include "os/console.h"

#include <cstdio>

namespace talvoro {
namespace {

std::function<void()>& beforeLine() {
  static std::function<void()> hook;
  return hook;
}

void printTo(std::FILE* stream, std::string_view text) {
  if (beforeLine()) beforeLine()();
  (void)std::fwrite(text.data(), 1, text.size(), stream);
  (void)std::fflush(stream);
  // A failure is forgotten, so that it does not stick to later lines.
  std::clearerr(stream);
}

}  // namespace

void setBeforeConsoleLine(std::function<void()> hook) { beforeLine() = std::move(hook); }

void printOut(std::string_view text) { printTo(stdout, text); }

void printErr(std::string_view text) { printTo(stderr, text); }

}  // namespace talvoro
