// The boundary between the program's UTF-8 texts and the UTF-16 of the
// wide-character Win32 calls. Only Windows files include this header.
#pragma once

#include <string>
#include <string_view>

namespace talvoro {

// UTF-16 for a Win32 call. Bytes that are not valid UTF-8 become U+FFFD.
std::wstring toWide(std::string_view text);

// UTF-8 for the program's texts. Unpaired surrogates become U+FFFD.
std::string fromWide(std::wstring_view text);

// `path` as a Win32 file call takes it: wide, and for a path on a drive or a
// share, at every length, in the extended form ("\\?\C:\x",
// "\\?\UNC\host\share\x"). In that form the system takes every name as
// written, so a name ending in a dot or a blank keeps it, "NUL" or "COM1" is a
// file like any other (target paths never hold such names: the path rules
// refuse them, see base/path_rules.h), and a path may pass MAX_PATH. It skips the system's
// own cleaning: the path rules have already cleaned the text, as the form
// requires. Relative texts and device paths are passed as they are.
std::wstring toSystemPath(std::string_view path);

}  // namespace talvoro
