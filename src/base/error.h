// The one error value of the program.
//
// An Error holds a message, an optional owned cause and, for operating-system
// failures, the OS error code. A wrapped error renders as "prefix: cause" and
// keeps the cause inspectable, so isNotFound() (os/os_error.h) still
// recognises a missing file under any number of prefixes. Errors are immutable
// and cheap to copy. Nothing here calls the operating system.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvoro {

class [[nodiscard]] Error {
 public:
  // A plain error without a cause.
  explicit Error(std::string message);

  // An operating-system error: `message` already names the operation and path;
  // `osCode` is the platform's code (errno here, a system error code on Windows).
  static Error fromOs(std::string message, int osCode);

  // "prefix: <cause's message>", with `cause` kept behind it.
  static Error wrap(std::string_view prefix, Error cause);

  // The full rendered text, causes included.
  const std::string& message() const { return message_; }
  // The wrapped error, or nullptr.
  const Error* cause() const { return cause_.get(); }
  // The OS code of this link of the chain; 0 when there is none.
  int osCode() const { return osCode_; }

 private:
  Error(std::string message, std::shared_ptr<const Error> cause, int osCode);

  std::string message_;
  std::shared_ptr<const Error> cause_;
  int osCode_ = 0;
};

// A value or the error that prevented it. Its own type rather than an alias,
// so that every function returning one is [[nodiscard]].
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
};

// Success (empty) or one error, for operations without a result value. Tested
// as `if (Status error = step()) return error;`; [[nodiscard]] like Result.
class [[nodiscard]] Status : public std::optional<Error> {
 public:
  using std::optional<Error>::optional;
};

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// True when `error` or any cause behind it carries an OS code for which
// `match` is true. Never looks at text.
bool anyOsCode(const Error& error, bool (*match)(int osCode));

// The Windows rule, usable on any host: ERROR_FILE_NOT_FOUND (2),
// ERROR_PATH_NOT_FOUND (3) and ERROR_BAD_NETPATH (53).
bool isWindowsNotFoundCode(int osCode);

}  // namespace talvoro
