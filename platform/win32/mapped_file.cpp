#include "platform/mapped_file.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide.h"

namespace platform {

bool mapped_file_open(const char *path, std::size_t size, bool create, mapped_file *out) {
  *out = mapped_file{};
  if (path == nullptr || size == 0) {
    return false;
  }
  std::wstring wide;
  if (!win32::widen(path, &wide)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  bool ok = true;
  if (create) {
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    ok = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(file) != 0;
  }
  HANDLE mapping = nullptr;
  if (ok) {
    mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    ok = mapping != nullptr;
  }
  void *view = nullptr;
  if (ok) {
    // Fails when the file is shorter than the view.
    view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
    ok = view != nullptr;
  }
  if (!ok) {
    const DWORD saved = GetLastError();
    if (mapping != nullptr) {
      CloseHandle(mapping);
    }
    CloseHandle(file);
    SetLastError(saved);
    return false;
  }
  out->view = view;
  out->size = size;
  out->file = reinterpret_cast<std::intptr_t>(file);
  out->mapping = reinterpret_cast<std::intptr_t>(mapping);
  return true;
}

void mapped_file_close(mapped_file *file) {
  if (file->view != nullptr) {
    UnmapViewOfFile(file->view);
  }
  if (file->mapping != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(file->mapping));
  }
  if (file->file != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(file->file));
  }
  *file = mapped_file{};
}

}  // namespace platform
