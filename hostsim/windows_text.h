// Text at the Windows boundary: the program keeps every string in UTF-8, and the wide (UTF-16) Windows
// functions take and give paths and messages, so that any file or folder name works whatever the system's
// ANSI code page is.
#pragma once

#if defined(_WIN32)

#include <windows.h>

#include <string>

namespace stratova::hostsim {

// UTF-8 as UTF-16; invalid sequences become U+FFFD.
inline std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// UTF-16 as UTF-8; unpaired surrogates become U+FFFD.
inline std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr,
                      nullptr);
  return utf8;
}

// "the system's text for N (error N)", in the user's language, or "error N" when the system has no text.
inline std::string systemErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text != nullptr ? text : L"", text != nullptr ? n : 0);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' ||
                              message.back() == L'.'))
    message.pop_back();
  const std::string number = "error " + std::to_string(code);
  return message.empty() ? number : narrow(message) + " (" + number + ")";
}

}  // namespace stratova::hostsim

#endif
