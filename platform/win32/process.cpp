#include "platform/process.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

// Quotes one argument so that the C runtime's command-line parser gives it
// back unchanged.
void append_quoted(std::string &line, const char *argument) {
  if (*argument != '\0' && std::strpbrk(argument, " \t\n\v\"") == nullptr) {
    line += argument;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (const char *p = argument;; ++p) {
    if (*p == '\\') {
      ++backslashes;
      continue;
    }
    if (*p == '\0') {
      line.append(backslashes * 2, '\\');
      break;
    }
    if (*p == '"') {
      line.append(backslashes * 2 + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    line += *p;
    backslashes = 0;
  }
  line += '"';
}

std::vector<char> environment_block(const char *const *extra_env) {
  std::vector<std::string> entries;
  if (LPCH block = GetEnvironmentStringsA(); block != nullptr) {
    for (const char *p = block; *p != '\0'; p += std::strlen(p) + 1) {
      entries.emplace_back(p);
    }
    FreeEnvironmentStringsA(block);
  }
  for (const char *const *entry = extra_env; entry != nullptr && *entry != nullptr; ++entry) {
    const char *equals = std::strchr(*entry, '=');
    const std::size_t name_length = equals != nullptr ? static_cast<std::size_t>(equals - *entry) : std::strlen(*entry);
    std::erase_if(entries, [&](const std::string &existing) {
      return existing.size() > name_length && existing[name_length] == '=' &&
             _strnicmp(existing.c_str(), *entry, name_length) == 0;
    });
    entries.emplace_back(*entry);
  }
  std::vector<char> block;
  for (const std::string &entry : entries) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back('\0');
  }
  block.push_back('\0');
  return block;
}

HANDLE open_inheritable(const char *path, bool write) {
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, TRUE};
  return CreateFileA(path, write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool process_spawn(const char *program, const char *const *argv,
                   const process_redirect *redirect,
                   const char *const *extra_env, process_handle *out) {
  std::string line;
  for (const char *const *argument = argv; *argument != nullptr; ++argument) {
    if (!line.empty()) {
      line += ' ';
    }
    append_quoted(line, *argument);
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  HANDLE opened[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  bool ok = true;
  if (redirect != nullptr &&
      (redirect->stdin_path != nullptr || redirect->stdout_path != nullptr || redirect->stderr_path != nullptr)) {
    startup.dwFlags |= STARTF_USESTDHANDLES;
    const char *paths[3] = {redirect->stdin_path, redirect->stdout_path, redirect->stderr_path};
    const DWORD standard[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE *targets[3] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
    for (int i = 0; i < 3; ++i) {
      if (paths[i] != nullptr) {
        opened[i] = open_inheritable(paths[i], i != 0);
        ok = ok && opened[i] != INVALID_HANDLE_VALUE;
        *targets[i] = opened[i];
      } else {
        *targets[i] = GetStdHandle(standard[i]);
      }
    }
  }
  std::vector<char> environment = environment_block(extra_env);
  PROCESS_INFORMATION info{};
  if (ok) {
    ok = CreateProcessA(program, line.data(), nullptr, nullptr, TRUE, 0, environment.data(), nullptr, &startup,
                        &info) != 0;
  }
  for (HANDLE handle : opened) {
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
    }
  }
  if (!ok) {
    return false;
  }
  CloseHandle(info.hThread);
  out->value = reinterpret_cast<std::intptr_t>(info.hProcess);
  return true;
}

bool process_wait(process_handle *child, process_exit *exit) {
  if (child->value == -1) {
    return false;
  }
  HANDLE process = reinterpret_cast<HANDLE>(child->value);
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) {
    return false;
  }
  DWORD code = 0;
  const bool ok = GetExitCodeProcess(process, &code) != 0;
  CloseHandle(process);
  child->value = -1;
  *exit = process_exit{};
  exit->exited = ok;
  exit->code = static_cast<int>(code);
  return ok;
}

bool process_kill(const process_handle *child) {
  return child->value != -1 && TerminateProcess(reinterpret_cast<HANDLE>(child->value), 137) != 0;
}

bool process_terminate(const process_handle *child) {
  return child->value != -1 && TerminateProcess(reinterpret_cast<HANDLE>(child->value), 143) != 0;
}

bool process_wait_for(process_handle *child, std::uint32_t timeout_ms, process_exit *exit) {
  if (child->value == -1) {
    return false;
  }
  if (WaitForSingleObject(reinterpret_cast<HANDLE>(child->value), timeout_ms) != WAIT_OBJECT_0) {
    return false;
  }
  return process_wait(child, exit);
}

unsigned long process_current_id() { return GetCurrentProcessId(); }

}  // namespace platform

#include <process.h>

#include <cerrno>

namespace platform {

bool process_run_wait(const char *program, const char *const *argv, long *status) {
  // _spawnv joins the arguments with blanks as they are; quote them so that
  // an argument with a blank reaches the child whole.
  std::vector<std::string> quoted;
  for (const char *const *argument = argv; *argument != nullptr; ++argument) {
    std::string one;
    append_quoted(one, *argument);
    quoted.push_back(std::move(one));
  }
  std::vector<const char *> pointers;
  for (const std::string &one : quoted) {
    pointers.push_back(one.c_str());
  }
  pointers.push_back(nullptr);
  errno = 0;
  const intptr_t result = _spawnv(_P_WAIT, program, pointers.data());
  if (result == -1 && errno != 0) {
    return false;
  }
  *status = static_cast<long>(result);
  return true;
}

std::size_t process_module_path(char *buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  const DWORD capacity = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size);
  const DWORD length = GetModuleFileNameA(nullptr, buffer, capacity);
  if (length >= capacity) {
    buffer[size - 1] = '\0';
    return size;
  }
  return length;
}

}  // namespace platform

namespace platform {

void process_terminate_now() {
  TerminateProcess(GetCurrentProcess(), 137);
  ExitProcess(137);  // not reached
}

}  // namespace platform
