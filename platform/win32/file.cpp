#include "platform/file.h"

#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/win32/system_error.h"
#include "platform/win32/wide.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace platform {
namespace {

using win32::errno_of;
using win32::widen;

bool wide_stat(const char *path, struct _stat64 *info) {
  std::wstring wide;
  return widen(path, &wide) && _wstat64(wide.c_str(), info) == 0;
}

// A virus scanner or the search indexer may hold a file for a moment; a
// rename over it then fails with one of these two and succeeds soon after.
bool transient_hold(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }

constexpr DWORD replace_retry_limit_ms = 2000;
constexpr DWORD replace_retry_step_ms = 25;

// A counted file operation's two paths in UTF-16; false (errno set) when
// the fault hook strikes or a path is not UTF-8.
bool rename_paths(const char *from, const char *to, std::wstring *wide_from, std::wstring *wide_to) {
  if (file_fault_strike(false)) {
    return false;
  }
  if (!widen(from, wide_from) || !widen(to, wide_to)) {
    errno = EILSEQ;
    return false;
  }
  return true;
}

// One counted move. Tried again, for a bounded time, only while another
// handle holds a file; the last error stays in GetLastError and errno.
// MOVEFILE_WRITE_THROUGH returns once the move is on disk.
bool move_file(const char *from, const char *to, DWORD flags, bool *synced) {
  std::wstring wide_from;
  std::wstring wide_to;
  if (!rename_paths(from, to, &wide_from, &wide_to)) {
    return false;
  }
  const ULONGLONG give_up = GetTickCount64() + replace_retry_limit_ms;
  for (;;) {
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), flags) != 0) {
      if (synced != nullptr) {
        *synced = true;
      }
      return true;
    }
    const DWORD error = GetLastError();
    if (!transient_hold(error) || GetTickCount64() >= give_up) {
      errno = errno_of(error);
      SetLastError(error);
      return false;
    }
    Sleep(replace_retry_step_ms);
  }
}

}  // namespace

std::FILE *file_open(const char *path, const char *mode) {
  std::wstring wide_path;
  std::wstring wide_mode;
  if (!widen(path, &wide_path) || !widen(mode, &wide_mode)) {
    errno = EILSEQ;
    return nullptr;
  }
  return _wfopen(wide_path.c_str(), wide_mode.c_str());
}

bool file_is_regular(const char *path, std::uint64_t *size) {
  struct _stat64 info {};
  if (!wide_stat(path, &info) || (info.st_mode & _S_IFMT) != _S_IFREG) {
    return false;
  }
  if (size != nullptr) {
    *size = static_cast<std::uint64_t>(info.st_size);
  }
  return true;
}

bool dir_exists(const char *path) {
  // Attributes rather than _wstat64, which refuses a bare drive ("C:"), the
  // first folder of every absolute path.
  std::wstring wide;
  if (!widen(path, &wide)) {
    return false;
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool dir_create(const char *path) {
  std::wstring wide;
  if (!widen(path, &wide)) {
    errno = EILSEQ;
    return false;
  }
  if (_wmkdir(wide.c_str()) == 0) {
    return true;
  }
  return errno == EEXIST && dir_exists(path);
}

bool file_remove(const char *path) {
  if (file_fault_strike(false)) {
    return false;
  }
  std::wstring wide;
  if (!widen(path, &wide)) {
    errno = EILSEQ;
    return false;
  }
  return _wremove(wide.c_str()) == 0;
}

bool file_flush_to_disk(std::FILE *file) {
  return !file_fault_strike(true) && std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

bool file_replace(const char *from, const char *to, bool *synced) {
  return move_file(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, synced);
}

bool file_rename_new(const char *from, const char *to, bool *synced) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
  return move_file(from, to, MOVEFILE_WRITE_THROUGH, synced);
}

bool cwd_get(char *buffer, std::size_t size) {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) {
    return false;
  }
  std::wstring wide(needed, L'\0');
  const DWORD length = GetCurrentDirectoryW(needed, wide.data());
  if (length == 0 || length >= needed) {
    return false;
  }
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0 || static_cast<std::size_t>(bytes) > size) {
    errno = ERANGE;
    return false;
  }
  return WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, buffer, bytes, nullptr, nullptr) == bytes;
}

bool cwd_set(const char *path) {
  std::wstring wide;
  return widen(path, &wide) && _wchdir(wide.c_str()) == 0;
}

}  // namespace platform

#include <cwchar>

namespace platform {

struct dir_listing {
  HANDLE find;
  WIN32_FIND_DATAW data;
  bool pending;  // `data` holds an entry not yet returned
  std::string name;
};

dir_listing *dir_open(const char *path) {
  std::wstring pattern;
  if (!widen(path, &pattern)) {
    return nullptr;
  }
  pattern += L"\\*";
  auto *listing = new dir_listing{};
  listing->find = FindFirstFileW(pattern.c_str(), &listing->data);
  if (listing->find == INVALID_HANDLE_VALUE) {
    delete listing;
    return nullptr;
  }
  listing->pending = true;
  return listing;
}

const char *dir_next(dir_listing *listing) {
  for (;;) {
    if (!listing->pending && FindNextFileW(listing->find, &listing->data) == 0) {
      return nullptr;
    }
    listing->pending = false;
    const wchar_t *wide = listing->data.cFileName;
    if (std::wcscmp(wide, L".") == 0 || std::wcscmp(wide, L"..") == 0) {
      continue;
    }
    if (!win32::narrow(wide, &listing->name)) {
      continue;
    }
    return listing->name.c_str();
  }
}

void dir_close(dir_listing *listing) {
  if (listing != nullptr) {
    FindClose(listing->find);
    delete listing;
  }
}

}  // namespace platform

#include <cwctype>
#include <cstdlib>
#include <cstring>

namespace platform {

bool file_same_regular(const char *a, const char *b) {
  std::wstring wide_a;
  std::wstring wide_b;
  struct _stat64 first {};
  struct _stat64 second {};
  if (!widen(a, &wide_a) || !widen(b, &wide_b) || _wstat64(wide_a.c_str(), &first) != 0 ||
      _wstat64(wide_b.c_str(), &second) != 0 || (first.st_mode & _S_IFMT) != _S_IFREG ||
      (second.st_mode & _S_IFMT) != _S_IFREG) {
    return false;
  }
  wchar_t full_a[1024];
  wchar_t full_b[1024];
  if (_wfullpath(full_a, wide_a.c_str(), 1024) == nullptr || _wfullpath(full_b, wide_b.c_str(), 1024) == nullptr) {
    return std::strcmp(a, b) == 0;
  }
  for (std::size_t i = 0;; ++i) {
    wint_t x = full_a[i];
    wint_t y = full_b[i];
    x = x == L'\\' ? L'/' : towlower(x);
    y = y == L'\\' ? L'/' : towlower(y);
    if (x != y) {
      return false;
    }
    if (x == L'\0') {
      return true;
    }
  }
}

}  // namespace platform
