/*
 * Reads up to capacity bytes of a UTF-8-named file with one ReadFile call. The file is opened with
 * read, write and delete sharing, so a file that other handles hold open can still be read.
 */
#include "platform/shared_read.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide.h"

#include <climits>

namespace platform {

bool shared_read(const char *path, void *buffer, std::size_t capacity, std::size_t *count) {
  *count = 0;
  std::wstring wide;
  if (!win32::widen(path, &wide)) {
    return false;
  }
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD got = 0;
  // ReadFile takes a DWORD length, so a larger capacity is clamped to it. A single call may return
  // fewer bytes than asked, and count holds what actually arrived.
  const DWORD wanted = capacity > ULONG_MAX ? ULONG_MAX : static_cast<DWORD>(capacity);
  const bool read_ok = ReadFile(file, buffer, wanted, &got, nullptr) != 0;
  const bool closed = CloseHandle(file) != 0;
  if (!read_ok || !closed) {
    return false;
  }
  *count = got;
  return true;
}

}  // namespace platform
