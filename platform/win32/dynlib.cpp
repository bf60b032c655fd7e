#include "platform/dynlib.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide.h"

#include <cstdio>

namespace platform {
namespace {

// GetLastError is per thread; capture it at the failing call so that later
// calls on the thread do not overwrite it before it is reported.
thread_local unsigned long t_last_error = 0;

// The full form of a path that names a folder (any separator in it), with
// backslashes only; false for a bare file name, which keeps the standard
// search, or when the path cannot be resolved.
bool full_path(const std::wstring &path, std::wstring *out) {
  if (path.find_first_of(L"\\/") == std::wstring::npos) {
    return false;
  }
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) {
    return false;
  }
  out->resize(needed);
  const DWORD written = GetFullPathNameW(path.c_str(), needed, out->data(), nullptr);
  if (written == 0 || written >= needed) {
    return false;
  }
  out->resize(written);
  return true;
}

}  // namespace

dynlib_handle dynlib_open(const char *path) {
  std::wstring wide;
  if (!win32::widen(path, &wide)) {
    t_last_error = ERROR_NO_UNICODE_TRANSLATION;
    return nullptr;
  }
  // A library given by path finds the DLLs it imports in its own folder
  // first (a Mupen64Plus folder ships zlib, libpng and SDL2 beside the
  // core). The altered search is defined for full paths only and takes the
  // folder from the path's backslashes; GetFullPathNameW gives that form.
  std::wstring full;
  HMODULE module = full_path(wide, &full)
                       ? LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)
                       : LoadLibraryW(wide.c_str());
  if (module == nullptr) {
    t_last_error = GetLastError();
  }
  return reinterpret_cast<dynlib_handle>(module);
}

void *dynlib_symbol(dynlib_handle handle, const char *name) {
  if (handle == nullptr) {
    t_last_error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  FARPROC address = GetProcAddress(static_cast<HMODULE>(handle), name);
  if (address == nullptr) {
    t_last_error = GetLastError();
  }
  return reinterpret_cast<void *>(address);
}

void dynlib_close(dynlib_handle handle) {
  if (handle != nullptr) {
    FreeLibrary(static_cast<HMODULE>(handle));
  }
}

void dynlib_last_error(char *buffer, std::size_t size) {
  if (size == 0) {
    return;
  }
  std::snprintf(buffer, size, "Windows error %lu", t_last_error);
}

}  // namespace platform

namespace platform {

void *dynlib_main_program_symbol(const char *name) {
  HMODULE program = GetModuleHandleA(nullptr);
  if (program == nullptr) {
    return nullptr;
  }
  return reinterpret_cast<void *>(GetProcAddress(program, name));
}

bool dynlib_is_loaded(const char *name) {
  std::wstring wide;
  return win32::widen(name, &wide) && GetModuleHandleW(wide.c_str()) != nullptr;
}

}  // namespace platform
