#include "platform/launcher_os.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace platform {

std::size_t native_length(const native_char *text) { return std::wcslen(text); }

int native_format_path(native_char *buffer, std::size_t size, const native_char *folder, const native_char *name) {
  return std::swprintf(buffer, size, L"%ls\\%ls", folder, name);
}

std::size_t native_module_path(native_char *buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  const DWORD capacity = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size);
  return GetModuleFileNameW(nullptr, buffer, capacity);
}

const native_char *native_command_line() { return GetCommandLineW(); }

std::size_t native_environment_size(const native_char *name) { return GetEnvironmentVariableW(name, nullptr, 0); }

bool native_environment_get(const native_char *name, native_char *buffer, std::size_t size) {
  if (size == 0 || size > 0xFFFFFFFFu) {
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  const DWORD length = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(size));
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
    return false;
  }
  return length < size;
}

bool native_environment_set(const native_char *name, const native_char *value) {
  return SetEnvironmentVariableW(name, value) != 0;
}

bool native_create_directory(const native_char *path) { return CreateDirectoryW(path, nullptr) != 0; }

native_path_kind native_path_type(const native_char *path) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return native_path_kind::missing;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? native_path_kind::directory : native_path_kind::file;
}

bool native_change_directory(const native_char *path) { return SetCurrentDirectoryW(path) != 0; }

bool native_start_detached(const native_char *program, native_char *command_line, char *const *arguments,
                           const native_char *folder) {
  (void)program;
  (void)arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (CreateProcessW(nullptr, command_line, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &info) == 0) {
    return false;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

namespace {

// Writes the text as UTF-8 to the file named by the capture variable; false
// when the variable is not set or the file cannot be written.
bool capture_message(const native_char *text) {
  wchar_t path[32768];
  const DWORD length = GetEnvironmentVariableW(L"TESSARIN_LAUNCHER_MESSAGE_FILE", path, 32768);
  if (length == 0 || length >= 32768) {
    return false;
  }
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) {
    return false;
  }
  std::vector<char> utf8(static_cast<std::size_t>(bytes));
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), bytes, nullptr, nullptr);
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD written = 0;
  const DWORD size = static_cast<DWORD>(bytes - 1);
  const bool ok = WriteFile(file, utf8.data(), size, &written, nullptr) != 0 && written == size;
  CloseHandle(file);
  return ok;
}

}  // namespace

void native_show_error(const native_char *text) {
  if (capture_message(text)) {
    return;
  }
  MessageBoxW(nullptr, text, L"TESSARIN EMULATOR", MB_OK | MB_ICONERROR);
}

}  // namespace platform
