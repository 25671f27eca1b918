// Lexical path rules of one platform: pure text functions that never touch the
// file system, the working directory or symbolic links.
//
// Both rule sets are built on every host so both can be tested anywhere; the
// program uses hostPathRules() (os/host_path_rules.h). They are written here by hand because
// std::filesystem follows the host it runs on and has no notion of the other
// platform's volumes and separators.
//
// POSIX: "/" is the only separator; a backslash is an ordinary character.
// Windows: "\" and "/" both separate; a text may start with a volume name
// ("X:" for any byte X, "\\host\share", "\\.\NAME", "\\?\NAME", "\??\NAME"),
// which cleaning keeps as written but for turning its "/" into "\". Results
// use "\" only, and elements and volumes compare without regard to ASCII case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvoro {

// How long one file name may be: at most `max` units, counted as UTF-8 bytes
// or as the UTF-16 code units its characters take (a byte that is not valid
// UTF-8 counting as one unit).
struct NameLimit {
  enum class Unit { utf8Byte, utf16Unit };
  std::size_t max;
  Unit unit;
};

class PathRules {
 public:
  virtual ~PathRules() = default;

  // The shortest equivalent text: repeated separators and "." elements
  // dropped, ".." folded where it can be; "." when nothing is left. On Windows
  // a relative result whose first element holds a colon gets ".\" in front,
  // so that it cannot be read as a volume name.
  virtual std::string clean(std::string_view path) const = 0;
  virtual bool isAbsolute(std::string_view path) const = 0;
  // `a` and `b` joined with one separator and cleaned; an empty side is skipped.
  // On Windows a bare drive "C:" takes `b` without a separator ("C:x"), since
  // one would root the result.
  virtual std::string join(std::string_view a, std::string_view b) const = 0;
  // `target` relative to `base`, both cleaned first; an error saying "can't
  // make TARGET relative to BASE" when no relative path exists (one rooted and
  // the other not, different volumes, or a ".." left over in `base`).
  virtual Result<std::string> relative(std::string_view base, std::string_view target) const = 0;
  // Everything before the last separator, cleaned ("." when there is none).
  virtual std::string dir(std::string_view path) const = 0;
  // The last element, trailing separators dropped; "." for an empty text and
  // the separator for a text of separators only.
  virtual std::string base(std::string_view path) const = 0;
  // The separator the rules write.
  virtual char separator() const = 0;
  // True for every character the rules accept as a separator.
  virtual bool isSeparator(char c) const = 0;
  // The longest file name the platform's usual file systems accept: 255
  // bytes on POSIX, 255 UTF-16 code units on Windows.
  virtual NameLimit nameLimit() const = 0;
  // Why the platform's ordinary programs could not open a file at `path` (a
  // cleaned relative path), as the words that follow the quoted path in a
  // message; nullopt when no element of it stands in the way. "." and ".."
  // elements are passed over. POSIX: always nullopt. Windows, which drops a
  // trailing dot or blank from a name and reads a reserved device name as
  // the device whatever follows its first dot or colon, checks each element
  // in turn, the first rule before the second:
  //  - "has an element ending in a dot or a blank, which Windows programs
  //    cannot open" (a blank is U+0020);
  //  - "names the Windows device NAME", when the element's part before its
  //    first dot or colon, trailing blanks removed, is CON, PRN, AUX, NUL,
  //    CONIN$, CONOUT$, COM0 to COM9, LPT0 to LPT9, COM¹ to COM³ or LPT¹ to
  //    LPT³ in any ASCII letter case; NAME is that part in capitals.
  virtual std::optional<std::string> unopenableName(std::string_view path) const = 0;
};

const PathRules& posixPathRules();
const PathRules& windowsPathRules();

// The full name of a file `name` in `directory`: one separator between them,
// none added when `directory` already ends in one (a root such as "/" or
// "C:\"). `name` is taken as it is, never cleaned. An empty `directory`
// yields `name` alone rather than a name under the root.
inline std::string tempPathFor(const PathRules& rules, std::string_view directory,
                               std::string_view name) {
  std::string path(directory);
  if (!path.empty() && !rules.isSeparator(path.back())) path += rules.separator();
  path.append(name);
  return path;
}

// The device that stands for the volume of `finalPath`, a path as Windows
// gives a file's final name (GetFinalPathNameByHandle, volume as a drive):
// "\\.\D:" for "\\?\D:\x\y" or "D:\x"; empty for a path on a share
// ("\\?\UNC\host\share\x") or on a volume without a drive letter.
std::string windowsVolumeDevice(std::string_view finalPath);

}  // namespace talvoro
