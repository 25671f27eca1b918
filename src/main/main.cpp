#include <fmt/format.h>

#include "main/run.h"

int main() {
  talvoro::Status error = talvoro::run();
  if (error) {
    fmt::print(stderr, "error: {}\n", error->message());
    return 1;
  }
  return 0;
}
