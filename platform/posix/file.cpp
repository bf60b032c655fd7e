#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform {
namespace {

// fsync of the directory that holds `path`, so that a rename in it survives
// a power cut.
bool sync_parent_directory(const char *path) {
  const char *slash = std::strrchr(path, '/');
  std::string directory = slash == nullptr ? std::string(".") : std::string(path, static_cast<std::size_t>(slash - path));
  if (directory.empty()) {
    directory = "/";
  }
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

}  // namespace

std::FILE *file_open(const char *path, const char *mode) { return std::fopen(path, mode); }

bool file_is_regular(const char *path, std::uint64_t *size) {
  struct stat info {};
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  if (size != nullptr) {
    *size = static_cast<std::uint64_t>(info.st_size);
  }
  return true;
}

bool dir_exists(const char *path) {
  struct stat info {};
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool dir_create(const char *path) {
  if (mkdir(path, 0777) == 0) {
    return true;
  }
  return errno == EEXIST && dir_exists(path);
}

bool file_remove(const char *path) { return !file_fault_strike(false) && unlink(path) == 0; }

bool file_flush_to_disk(std::FILE *file) {
  return !file_fault_strike(true) && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

bool file_replace(const char *from, const char *to, bool *synced) {
  if (file_fault_strike(false)) {
    return false;
  }
  if (std::rename(from, to) != 0) {
    return false;
  }
  const bool flushed = sync_parent_directory(to);
  if (synced != nullptr) {
    *synced = flushed;
  }
  return true;
}

bool file_rename_new(const char *from, const char *to, bool *synced) {
  if (file_fault_strike(false)) {
    return false;
  }
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) {
      return false;
    }
    // FUSE mounts and VM shared folders refuse the flag (and often hard
    // links): an exclusive create claims the name, the rename replaces only
    // that placeholder.
    const int placeholder = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (placeholder < 0) {
      return false;
    }
    close(placeholder);
    if (std::rename(from, to) != 0) {
      const int saved = errno;
      unlink(to);
      errno = saved;
      return false;
    }
  }
  const bool flushed = sync_parent_directory(to);
  if (synced != nullptr) {
    *synced = flushed;
  }
  return true;
}

bool cwd_get(char *buffer, std::size_t size) { return getcwd(buffer, size) != nullptr; }

bool cwd_set(const char *path) { return chdir(path) == 0; }

}  // namespace platform

#include <dirent.h>


namespace platform {

struct dir_listing {
  DIR *dir;
};

dir_listing *dir_open(const char *path) {
  DIR *dir = opendir(path);
  if (dir == nullptr) {
    return nullptr;
  }
  return new dir_listing{dir};
}

const char *dir_next(dir_listing *listing) {
  for (;;) {
    const dirent *entry = readdir(listing->dir);
    if (entry == nullptr) {
      return nullptr;
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      return entry->d_name;
    }
  }
}

void dir_close(dir_listing *listing) {
  if (listing != nullptr) {
    closedir(listing->dir);
    delete listing;
  }
}

}  // namespace platform

namespace platform {

bool file_same_regular(const char *a, const char *b) {
  struct stat first {};
  struct stat second {};
  if (stat(a, &first) != 0 || stat(b, &second) != 0 || !S_ISREG(first.st_mode) || !S_ISREG(second.st_mode)) {
    return false;
  }
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace platform
