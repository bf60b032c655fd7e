#include "platform/process.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "platform/win32/system_error.h"
#include "platform/win32/wide.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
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

// The inherited environment with `extra_env` laid over it, as a UTF-16
// block; false when an entry is not valid UTF-8.
bool environment_block(const char *const *extra_env, std::vector<wchar_t> *block) {
  std::vector<std::wstring> entries;
  if (LPWCH inherited = GetEnvironmentStringsW(); inherited != nullptr) {
    for (const wchar_t *p = inherited; *p != L'\0'; p += std::wcslen(p) + 1) {
      entries.emplace_back(p);
    }
    FreeEnvironmentStringsW(inherited);
  }
  for (const char *const *entry = extra_env; entry != nullptr && *entry != nullptr; ++entry) {
    std::wstring wide;
    if (!win32::widen(*entry, &wide)) {
      return false;
    }
    const std::size_t equals = wide.find(L'=');
    const std::size_t name_length = equals != std::wstring::npos ? equals : wide.size();
    std::erase_if(entries, [&](const std::wstring &existing) {
      return existing.size() > name_length && existing[name_length] == L'=' &&
             _wcsnicmp(existing.c_str(), wide.c_str(), name_length) == 0;
    });
    entries.push_back(std::move(wide));
  }
  block->clear();
  for (const std::wstring &entry : entries) {
    block->insert(block->end(), entry.begin(), entry.end());
    block->push_back(L'\0');
  }
  block->push_back(L'\0');
  return true;
}

void ignore_invalid_parameter(const wchar_t *, const wchar_t *, const wchar_t *, unsigned int, uintptr_t) {}

// The C runtime's descriptors above the standard three whose handles are
// inheritable, in the block the child's runtime rebuilds its descriptor
// table from (STARTUPINFO lpReserved2, as _spawnv passes it): the count,
// one flag byte per descriptor, then one handle per descriptor. Empty when
// there is none. The standard three are left out so that the child takes
// them from STARTUPINFO.
std::vector<unsigned char> inherited_descriptors() {
  constexpr unsigned char open_flag = 0x01;
  constexpr unsigned char pipe_flag = 0x08;
  constexpr unsigned char device_flag = 0x40;
  constexpr unsigned char text_flag = 0x80;
  constexpr int descriptor_limit = 2048;
  std::vector<unsigned char> flags;
  std::vector<HANDLE> handles;
  const _invalid_parameter_handler previous = _set_invalid_parameter_handler(ignore_invalid_parameter);
  for (int descriptor = 3; descriptor < descriptor_limit; ++descriptor) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    DWORD handle_flags = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetHandleInformation(handle, &handle_flags) ||
        (handle_flags & HANDLE_FLAG_INHERIT) == 0) {
      continue;
    }
    flags.resize(static_cast<std::size_t>(descriptor), 0);
    handles.resize(static_cast<std::size_t>(descriptor), INVALID_HANDLE_VALUE);
    unsigned char flag = open_flag;
    const DWORD type = GetFileType(handle);
    flag = static_cast<unsigned char>(flag | (type == FILE_TYPE_PIPE ? pipe_flag : 0) |
                                      (type == FILE_TYPE_CHAR ? device_flag : 0));
    const int mode = _setmode(descriptor, _O_BINARY);
    if (mode != -1) {
      _setmode(descriptor, mode);
      flag = static_cast<unsigned char>(flag | ((mode & _O_TEXT) != 0 ? text_flag : 0));
    }
    flags.push_back(flag);
    handles.push_back(handle);
  }
  _set_invalid_parameter_handler(previous);
  std::vector<unsigned char> block;
  if (flags.empty()) {
    return block;
  }
  const auto count = static_cast<unsigned int>(flags.size());
  block.resize(sizeof(count) + flags.size() + handles.size() * sizeof(HANDLE));
  std::memcpy(block.data(), &count, sizeof(count));
  std::memcpy(block.data() + sizeof(count), flags.data(), flags.size());
  std::memcpy(block.data() + sizeof(count) + flags.size(), handles.data(), handles.size() * sizeof(HANDLE));
  return block;
}

HANDLE open_inheritable(const char *path, bool write) {
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, TRUE};
  std::wstring wide;
  if (!win32::widen(path, &wide)) {
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(wide.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

thread_local char spawn_error[512];
thread_local int spawn_errno;

// Keeps `step` and the system's error `code` with its message for
// process_spawn_error, and sets errno from the code.
void spawn_failed(const char *step, DWORD code) {
  wchar_t wide[256] = L"";
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, wide,
                 sizeof wide / sizeof wide[0], nullptr);
  std::string text;
  if (!win32::narrow(wide, &text)) text.clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  std::snprintf(spawn_error, sizeof spawn_error, "%s: Windows error %lu%s%s", step, static_cast<unsigned long>(code),
                text.empty() ? "" : ": ", text.c_str());
  spawn_errno = win32::errno_of(code);
  errno = spawn_errno;
}

}  // namespace

namespace {

// The job whose children die with this process: its only handle is never
// closed, so the system closes it when the process ends, however it ends.
HANDLE tied_job() {
  static const HANDLE job = [] {
    HANDLE created = CreateJobObjectW(nullptr, nullptr);
    if (created == nullptr) return HANDLE{nullptr};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits) == 0) {
      CloseHandle(created);
      return HANDLE{nullptr};
    }
    return created;
  }();
  return job;
}

bool spawn(const char *program, const char *const *argv, const process_redirect *redirect,
           const char *const *extra_env, bool tied, process_handle *out);

}  // namespace

bool process_spawn(const char *program, const char *const *argv,
                   const process_redirect *redirect,
                   const char *const *extra_env, process_handle *out) {
  return spawn(program, argv, redirect, extra_env, false, out);
}

bool process_spawn_tied(const char *program, const char *const *argv, const process_redirect *redirect,
                        const char *const *extra_env, process_handle *out) {
  return spawn(program, argv, redirect, extra_env, true, out);
}

namespace {

bool spawn(const char *program, const char *const *argv, const process_redirect *redirect,
           const char *const *extra_env, bool tied, process_handle *out) {
  spawn_error[0] = '\0';
  HANDLE job = nullptr;
  if (tied) {
    job = tied_job();
    if (job == nullptr) {
      spawn_failed("CreateJobObjectW", GetLastError());
      return false;
    }
  }
  std::string line;
  for (const char *const *argument = argv; *argument != nullptr; ++argument) {
    if (!line.empty()) {
      line += ' ';
    }
    append_quoted(line, *argument);
  }
  STARTUPINFOW startup{};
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
      if (paths[i] != nullptr && ok) {
        opened[i] = open_inheritable(paths[i], i != 0);
        if (opened[i] == INVALID_HANDLE_VALUE) {
          static const char *const steps[3] = {"CreateFileW (standard input)", "CreateFileW (standard output)",
                                               "CreateFileW (standard error)"};
          spawn_failed(steps[i], GetLastError());
          ok = false;
        }
        *targets[i] = opened[i];
      } else {
        *targets[i] = GetStdHandle(standard[i]);
      }
    }
  }
  std::vector<wchar_t> environment;
  std::wstring wide_program;
  std::wstring wide_line;
  if (ok && !(environment_block(extra_env, &environment) && win32::widen(program, &wide_program) &&
              win32::widen(line.c_str(), &wide_line))) {
    spawn_failed("MultiByteToWideChar (the program, an argument or an environment entry)",
                 ERROR_NO_UNICODE_TRANSLATION);
    spawn_errno = EILSEQ;
    ok = false;
  }
  // The child's C runtime finds the inherited descriptors under the same
  // numbers only when they are listed for it. (Looking them up sets errno.)
  std::vector<unsigned char> descriptors = ok ? inherited_descriptors() : std::vector<unsigned char>{};
  if (!descriptors.empty()) {
    startup.cbReserved2 = static_cast<WORD>(descriptors.size());
    startup.lpReserved2 = descriptors.data();
  }
  PROCESS_INFORMATION info{};
  if (ok) {
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (tied ? CREATE_SUSPENDED : 0);
    // Under Wine a new process that dies while its loader sets it up (seen
    // under load, about once in a few thousand starts) fails the call with
    // ERROR_INTERNAL_ERROR. None of the program has run then, so it is
    // started again, a few times.
    constexpr int attempts = 4;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
      ok = CreateProcessW(wide_program.c_str(), wide_line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                          nullptr, &startup, &info) != 0;
      const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
      if (ok || error != ERROR_INTERNAL_ERROR || attempt == attempts) {
        if (!ok) spawn_failed("CreateProcessW", error);
        break;
      }
      Sleep(50u * static_cast<DWORD>(attempt));
    }
  }
  // Into the job before its first instruction, so no child of its own can
  // escape either.
  if (ok && tied) {
    const char *step = AssignProcessToJobObject(job, info.hProcess) == 0 ? "AssignProcessToJobObject"
                       : ResumeThread(info.hThread) == (DWORD)-1         ? "ResumeThread"
                                                                          : nullptr;
    if (step != nullptr) {
      spawn_failed(step, GetLastError());
      TerminateProcess(info.hProcess, 1);
      CloseHandle(info.hThread);
      CloseHandle(info.hProcess);
      ok = false;
    }
  }
  for (HANDLE handle : opened) {
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
    }
  }
  if (!ok) {
    errno = spawn_errno;
    return false;
  }
  CloseHandle(info.hThread);
  out->value = reinterpret_cast<std::intptr_t>(info.hProcess);
  return true;
}

}  // namespace

const char *process_spawn_error() { return spawn_error; }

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
  std::vector<std::wstring> quoted;
  for (const char *const *argument = argv; *argument != nullptr; ++argument) {
    std::string one;
    append_quoted(one, *argument);
    std::wstring wide;
    if (!win32::widen(one.c_str(), &wide)) {
      errno = EILSEQ;
      return false;
    }
    quoted.push_back(std::move(wide));
  }
  std::vector<const wchar_t *> pointers;
  for (const std::wstring &one : quoted) {
    pointers.push_back(one.c_str());
  }
  pointers.push_back(nullptr);
  std::wstring wide_program;
  if (!win32::widen(program, &wide_program)) {
    errno = EILSEQ;
    return false;
  }
  errno = 0;
  const intptr_t result = _wspawnv(_P_WAIT, wide_program.c_str(), pointers.data());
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
  std::wstring wide(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()));
  if (length == 0 || length >= wide.size()) {
    buffer[0] = '\0';
    return 0;
  }
  wide.resize(length);
  std::string utf8;
  if (!win32::narrow(wide.c_str(), &utf8)) {
    buffer[0] = '\0';
    return 0;
  }
  if (utf8.size() >= size) {
    std::memcpy(buffer, utf8.data(), size - 1);
    buffer[size - 1] = '\0';
    return size;
  }
  std::memcpy(buffer, utf8.c_str(), utf8.size() + 1);
  return utf8.size();
}

}  // namespace platform

namespace platform {

void process_terminate_now() {
  TerminateProcess(GetCurrentProcess(), 137);
  ExitProcess(137);  // not reached
}

}  // namespace platform
