// Lexical path rules of one platform: pure text functions that never touch the
// file system, the working directory or symbolic links.
//
// Both rule sets are built on every host so both can be tested anywhere; the
// program uses hostPathRules().
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace talvoro {

class PathRules {
 public:
  virtual ~PathRules() = default;

  // The shortest equivalent text: repeated separators and "." elements
  // dropped, ".." folded where it can be; "." when nothing is left.
  virtual std::string clean(std::string_view path) const = 0;
  virtual bool isAbsolute(std::string_view path) const = 0;
  // `a` and `b` joined with one separator and cleaned; an empty side is skipped.
  virtual std::string join(std::string_view a, std::string_view b) const = 0;
  // `target` relative to `base`, both cleaned first; an error saying "can't
  // make TARGET relative to BASE" when no relative path exists.
  virtual Result<std::string> relative(std::string_view base, std::string_view target) const = 0;
  // Everything but the last element, cleaned ("." when there is none).
  virtual std::string dir(std::string_view path) const = 0;
  // The last element, trailing separators dropped.
  virtual std::string base(std::string_view path) const = 0;
  // The separator the rules write.
  virtual char separator() const = 0;
  // True for every character the rules accept as a separator.
  virtual bool isSeparator(char c) const = 0;
};

const PathRules& posixPathRules();
const PathRules& windowsPathRules();
// The rules of the platform the program was built for.
const PathRules& hostPathRules();

}  // namespace talvoro
