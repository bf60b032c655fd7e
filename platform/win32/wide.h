// UTF-8 <-> UTF-16 for the Windows implementations: every path and text
// crosses the system boundary in its wide form so any Unicode name works.
#pragma once

#include <windows.h>

#include <string>

namespace platform::win32 {

// UTF-8 to UTF-16; false on an invalid sequence.
inline bool widen(const char *text, std::wstring *out) {
  const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (needed <= 0) {
    return false;
  }
  out->resize(static_cast<std::size_t>(needed));
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out->data(), needed) != needed) {
    return false;
  }
  out->pop_back();  // the terminator counted by -1
  return true;
}

// UTF-16 to UTF-8; false when it cannot be converted.
inline bool narrow(const wchar_t *text, std::string *out) {
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) {
    return false;
  }
  out->resize(static_cast<std::size_t>(needed));
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, out->data(), needed, nullptr, nullptr) != needed) {
    return false;
  }
  out->pop_back();
  return true;
}

}  // namespace platform::win32
