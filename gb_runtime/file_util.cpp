/*
 * Small file and path helpers built on the platform layer. Null arguments are turned into errors,
 * and the int-returning helpers give 0 for success and -1 for failure. `ensure_parent_directories`
 * builds every directory along a path through `ensure_directory`. `join_path` and `split_path`
 * work only with '/', and either refuse or cut output that does not fit.
 */
#include "gb_runtime/file_util.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "platform/process.h"

bool tessarin_gb_runtime_file_exists_regular(const char *path) {
  if (path == nullptr) {
    errno = EINVAL;
    return false;
  }
  return platform::file_is_regular(path, nullptr);
}

bool tessarin_gb_runtime_paths_refer_to_same_regular_file(const char *a, const char *b) {
  if (a == nullptr || b == nullptr || *a == '\0' || *b == '\0') {
    return false;
  }
  return platform::file_same_regular(a, b);
}

int tessarin_gb_runtime_ensure_directory(const char *path) {
  if (path == nullptr || *path == '\0') {
    // A null or empty path is treated as success with nothing to create.
    return 0;
  }
  // A file in the directory's place is a failure (errno EEXIST), not success.
  return platform::dir_create(path) ? 0 : -1;
}

int tessarin_gb_runtime_ensure_parent_directories(const char *path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  char buffer[1024];
  const std::size_t length = std::strlen(path);
  if (length > sizeof(buffer) - 1) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(buffer, path, length + 1);
  // Starting at 1 skips a leading '/', so an absolute path does not try to create the root. Each
  // '/' is briefly turned into a NUL so the prefix before it can be created: for "a/b/c.txt" this
  // makes "a", then "a/b".
  for (std::size_t i = 1; i < length; ++i) {
    if (buffer[i] != '/') {
      continue;
    }
    buffer[i] = '\0';
    const int result = tessarin_gb_runtime_ensure_directory(buffer);
    buffer[i] = '/';
    if (result != 0) {
      return -1;
    }
  }
  // Cuts at the last '/' and makes that direct parent again; a path with no '/' has no parent to
  // make.
  char *last = std::strrchr(buffer, '/');
  if (last == nullptr) {
    return 0;
  }
  *last = '\0';
  return tessarin_gb_runtime_ensure_directory(buffer);
}

int tessarin_gb_runtime_copy_file(const char *source, const char *destination) {
  if (source == nullptr || destination == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // UTF-8 paths: any Unicode name opens on Windows too.
  std::FILE *in = platform::file_open(source, "rb");
  if (in == nullptr) {
    return -1;
  }
  std::FILE *out = platform::file_open(destination, "wb");
  if (out == nullptr) {
    std::fclose(in);
    return -1;
  }
  int result = 0;
  unsigned char block[8192];
  for (;;) {
    // A short read ends the loop, and ferror then tells end of file apart from a read error. A
    // write shorter than the read fails at once.
    const std::size_t got = std::fread(block, 1, sizeof(block), in);
    if (got > 0 && std::fwrite(block, 1, got, out) != got) {
      result = -1;
      break;
    }
    if (got < sizeof(block)) {
      result = std::ferror(in) != 0 ? -1 : 0;
      break;
    }
  }
  std::fclose(in);
  // A failed close can lose buffered bytes: report it.
  if (std::fclose(out) != 0) {
    result = -1;
  }
  return result;
}

int tessarin_gb_runtime_replace_file(const char *source, const char *destination) {
  if (source == nullptr || destination == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return platform::file_replace(source, destination) ? 0 : -1;
}

int tessarin_gb_runtime_unlink(const char *path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return platform::file_remove(path) ? 0 : -1;
}

int tessarin_gb_runtime_getpid() { return static_cast<int>(platform::process_current_id()); }

bool tessarin_gb_runtime_join_path(char *output, std::size_t size, const char *directory, const char *name) {
  if (output == nullptr || directory == nullptr || name == nullptr) {
    return false;
  }
  const std::size_t directory_length = std::strlen(directory);
  const std::size_t name_length = std::strlen(name);
  // A '/' is added only when the directory is not empty and doesn't already end in one: ("dir",
  // "a") and ("dir/", "a") both give "dir/a", and ("", "a") gives "a".
  const bool add_separator = directory_length > 0 && directory[directory_length - 1] != '/';
  // `needed` includes the NUL; when `size` is too small, `output` is left untouched.
  const std::size_t needed = directory_length + (add_separator ? 1 : 0) + name_length + 1;
  if (size < needed) {
    return false;
  }
  std::memcpy(output, directory, directory_length);
  std::size_t at = directory_length;
  if (add_separator) {
    output[at++] = '/';
  }
  std::memcpy(output + at, name, name_length + 1);
  return true;
}

namespace {

void copy_cut(char *output, std::size_t size, const char *text, std::size_t length) {
  if (output == nullptr || size == 0) {
    return;
  }
  // Cuts to size - 1 bytes, so there is always room for the NUL.
  if (length > size - 1) {
    length = size - 1;
  }
  std::memcpy(output, text, length);
  output[length] = '\0';
}

}  // namespace

void tessarin_gb_runtime_split_path(const char *path, char *directory, std::size_t directory_size, char *name,
                                    std::size_t name_size) {
  if (path == nullptr) {
    path = "";
  }
  const char *slash = std::strrchr(path, '/');
  // A path with no '/' gets "." as its directory; "/x" gives an empty directory and the name "x".
  if (slash == nullptr) {
    copy_cut(directory, directory_size, ".", 1);
    copy_cut(name, name_size, path, std::strlen(path));
    return;
  }
  copy_cut(directory, directory_size, path, static_cast<std::size_t>(slash - path));
  copy_cut(name, name_size, slash + 1, std::strlen(slash + 1));
}
