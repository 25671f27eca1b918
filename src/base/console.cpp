#include "base/console.h"

#include <cstdio>

namespace talvoro {
namespace {

void printTo(std::FILE* stream, std::string_view text) {
  (void)std::fwrite(text.data(), 1, text.size(), stream);
  (void)std::fflush(stream);
  // A failure is forgotten, so that it does not stick to later lines.
  std::clearerr(stream);
}

}  // namespace

void printOut(std::string_view text) { printTo(stdout, text); }

void printErr(std::string_view text) { printTo(stderr, text); }

}  // namespace talvoro
