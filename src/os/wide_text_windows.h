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

// `path` as a Win32 file call takes it: wide, and for an absolute path too
// long for the classic limit, with the "\\?\" prefix that lifts it (the path
// rules have already cleaned it, as that prefix requires).
std::wstring toSystemPath(std::string_view path);

}  // namespace talvoro
