#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool mapped_file_open(const char *path, std::size_t size, bool create, mapped_file *out) {
  *out = mapped_file{};
  if (path == nullptr || size == 0) {
    return false;
  }
  // Owner-only: the channel is between the runtime and the client of one user.
  const int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0);
  int fd;
  do {
    fd = open(path, flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return false;
  }
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok && create) {
    ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
    // Reserve the blocks now: a sparse file that the disk cannot fill later
    // would fault on a store through the view instead of failing here.
    if (ok) {
      const int reserved = posix_fallocate(fd, 0, static_cast<off_t>(size));
      ok = reserved == 0 || reserved == EINVAL || reserved == EOPNOTSUPP;
      if (!ok) {
        errno = reserved;
      }
    }
  } else if (ok) {
    // Pages past the end of a shorter file would fault on access.
    ok = static_cast<std::uint64_t>(info.st_size) >= size;
  }
  void *view = MAP_FAILED;
  if (ok) {
    view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ok = view != MAP_FAILED;
  }
  if (!ok) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return false;
  }
  out->view = view;
  out->size = size;
  out->file = fd;
  return true;
}

void mapped_file_close(mapped_file *file) {
  if (file->view != nullptr) {
    munmap(file->view, file->size);
  }
  if (file->file >= 0) {
    close(static_cast<int>(file->file));
  }
  *file = mapped_file{};
}

}  // namespace platform
