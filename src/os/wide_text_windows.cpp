// UTF-8 <-> UTF-16 with the system's converter.
#include "os/wide_text_windows.h"

#include <windows.h>

namespace talvoro {

std::wstring toWide(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string fromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::wstring toSystemPath(std::string_view path) {
  std::wstring wide = toWide(path);
  const bool letter = !wide.empty() && ((wide[0] >= L'A' && wide[0] <= L'Z') ||
                                        (wide[0] >= L'a' && wide[0] <= L'z'));
  const bool drive = letter && wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\';
  const bool share =
      wide.starts_with(L"\\\\") && !wide.starts_with(L"\\\\?\\") && !wide.starts_with(L"\\\\.\\");
  if (drive) return L"\\\\?\\" + wide;
  if (share) return L"\\\\?\\UNC\\" + wide.substr(2);
  return wide;
}

}  // namespace talvoro
