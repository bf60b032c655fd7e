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
  // OPEN_ALWAYS rather than CREATE_ALWAYS: what is at the path is checked
  // before it is emptied. FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link
  // or junction itself instead of its target, so it can be refused.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  bool ok = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) != 0 &&
            (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
  if (!ok) {
    SetLastError(ERROR_INVALID_PARAMETER);
  }
  if (ok && create) {
    LARGE_INTEGER end{};
    ok = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(file) != 0;
    end.QuadPart = static_cast<LONGLONG>(size);
    ok = ok && SetFilePointerEx(file, end, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(file) != 0;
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

bool mapped_file_access(const mapped_file &file, void (*access)(void *context), void *context) {
  if (file.view == nullptr || access == nullptr) {
    return false;
  }
  // Windows refuses to shorten a file while a view of it is mapped
  // (ERROR_USER_MAPPED_FILE), so no other process can pull pages from under
  // the view.
  access(context);
  return true;
}

}  // namespace platform
