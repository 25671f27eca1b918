#include "base/error.h"

#include <utility>

namespace talvoro {

Error::Error(std::string message) : message_(std::move(message)) {}

Error::Error(std::string message, std::shared_ptr<const Error> cause, int osCode)
    : message_(std::move(message)), cause_(std::move(cause)), osCode_(osCode) {}

Error Error::fromOs(std::string message, int osCode) {
  return Error(std::move(message), nullptr, osCode);
}

Error Error::wrap(std::string_view prefix, Error cause) {
  std::string text;
  text.reserve(prefix.size() + 2 + cause.message().size());
  text.append(prefix).append(": ").append(cause.message());
  return Error(std::move(text), std::make_shared<const Error>(std::move(cause)), 0);
}

bool isWindowsNotFoundCode(int osCode) { return osCode == 2 || osCode == 3 || osCode == 53; }

bool anyOsCode(const Error& error, bool (*match)(int osCode)) {
  for (const Error* link = &error; link != nullptr; link = link->cause()) {
    if (link->osCode() != 0 && match(link->osCode())) return true;
  }
  return false;
}

}  // namespace talvoro
