#include "platform/anonymous_file.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {

bool anonymous_file_create(const char *name, const void *data, std::size_t size, anonymous_file *out) {
  *out = anonymous_file{};
  if (name == nullptr || (data == nullptr && size != 0)) {
    errno = EINVAL;
    return false;
  }
#if defined(__linux__)
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const auto *bytes = static_cast<const unsigned char *>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written = write(fd, bytes + done, size - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      const int saved = written < 0 ? errno : EIO;
      close(fd);
      errno = saved;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  out->handle = fd;
  return true;
#else
  errno = ENOSYS;
  return false;
#endif
}

bool anonymous_file_path(const anonymous_file *file, char *buffer, std::size_t size) {
  if (file == nullptr || file->handle < 0 || buffer == nullptr || size == 0) {
    return false;
  }
  const int length = std::snprintf(buffer, size, "/proc/self/fd/%d", static_cast<int>(file->handle));
  return length > 0 && static_cast<std::size_t>(length) < size;
}

void anonymous_file_close(anonymous_file *file) {
  if (file != nullptr && file->handle >= 0) {
    close(static_cast<int>(file->handle));
    file->handle = -1;
  }
}

}  // namespace platform
