#include "os/os_error.h"

namespace talvoro {

bool isNotFound(const Error& error) { return anyOsCode(error, isNotFoundCode); }

bool isAlreadyExists(const Error& error) { return anyOsCode(error, isAlreadyExistsCode); }

Error osError(std::string_view operation, std::string_view path, int osCode) {
  std::string text;
  text.append(operation).append(" ").append(path).append(": ").append(systemMessage(osCode));
  return Error::fromOs(std::move(text), osCode);
}

}  // namespace talvoro
