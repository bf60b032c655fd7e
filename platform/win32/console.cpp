#include "platform/console.h"

#include <windows.h>

#include <cstdio>

namespace platform {
namespace {

// True when the handle already leads somewhere (a file, a pipe, a console).
bool connected(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void console_attach_parent() {
  const bool out_connected = connected(STD_OUTPUT_HANDLE);
  const bool err_connected = connected(STD_ERROR_HANDLE);
  if (out_connected && err_connected) {
    return;
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
    return;
  }
  if (!out_connected && std::freopen("CONOUT$", "w", stdout) != nullptr) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  }
  if (!err_connected && std::freopen("CONOUT$", "w", stderr) != nullptr) {
    std::setvbuf(stderr, nullptr, _IONBF, 0);
  }
}

}  // namespace platform
