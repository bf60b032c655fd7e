#include "platform/file.h"

#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace platform {
namespace {

// UTF-8 to UTF-16; false on an invalid sequence.
bool widen(const char *text, std::wstring *out) {
  const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (needed <= 0) {
    return false;
  }
  out->resize(static_cast<std::size_t>(needed));
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out->data(), needed) != needed) {
    return false;
  }
  out->pop_back();  // the terminator counted by -1
  return true;
}

bool wide_stat(const char *path, struct _stat64 *info) {
  std::wstring wide;
  return widen(path, &wide) && _wstat64(wide.c_str(), info) == 0;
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
  struct _stat64 info {};
  return wide_stat(path, &info) && (info.st_mode & _S_IFMT) == _S_IFDIR;
}

bool dir_create(const char *path) {
  if (_mkdir(path) == 0) {
    return true;
  }
  return errno == EEXIST && dir_exists(path);
}

bool file_remove(const char *path) { return !file_fault_strike(false) && _unlink(path) == 0; }

bool file_flush_to_disk(std::FILE *file) {
  return !file_fault_strike(true) && std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

bool file_replace(const char *from, const char *to) {
  if (file_fault_strike(false)) {
    return false;
  }
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool cwd_get(char *buffer, std::size_t size) {
  return _getcwd(buffer, static_cast<int>(size > 0x7fffffff ? 0x7fffffff : size)) != nullptr;
}

bool cwd_set(const char *path) { return _chdir(path) == 0; }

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
    const int needed = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
      continue;
    }
    listing->name.resize(static_cast<std::size_t>(needed));
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, listing->name.data(), needed, nullptr, nullptr) != needed) {
      continue;
    }
    listing->name.pop_back();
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

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace platform {

bool file_same_regular(const char *a, const char *b) {
  struct _stat64i32 first {};
  struct _stat64i32 second {};
  if (_stat64i32(a, &first) != 0 || _stat64i32(b, &second) != 0 || (first.st_mode & _S_IFMT) != _S_IFREG ||
      (second.st_mode & _S_IFMT) != _S_IFREG) {
    return false;
  }
  char full_a[1024];
  char full_b[1024];
  if (_fullpath(full_a, a, sizeof(full_a)) == nullptr || _fullpath(full_b, b, sizeof(full_b)) == nullptr) {
    return std::strcmp(a, b) == 0;
  }
  for (std::size_t i = 0;; ++i) {
    unsigned char x = static_cast<unsigned char>(full_a[i]);
    unsigned char y = static_cast<unsigned char>(full_b[i]);
    x = x == '\\' ? '/' : static_cast<unsigned char>(std::tolower(x));
    y = y == '\\' ? '/' : static_cast<unsigned char>(std::tolower(y));
    if (x != y) {
      return false;
    }
    if (x == '\0') {
      return true;
    }
  }
}

}  // namespace platform
