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

}  // namespace

dynlib_handle dynlib_open(const char *path) {
  std::wstring wide;
  if (!win32::widen(path, &wide)) {
    t_last_error = ERROR_NO_UNICODE_TRANSLATION;
    return nullptr;
  }
  HMODULE module = LoadLibraryW(wide.c_str());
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

}  // namespace platform
