#include "platform/shared_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool shared_read(const char *path, void *buffer, std::size_t capacity, std::size_t *count) {
  *count = 0;
  // POSIX opens never lock others out. O_NONBLOCK keeps a FIFO planted at the
  // path from stalling the caller's thread; regular files ignore it.
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return false;
  }
  ssize_t got;
  do {
    got = read(fd, buffer, capacity);
  } while (got < 0 && errno == EINTR);
  const bool closed = close(fd) == 0;
  if (got < 0 || !closed) {
    return false;
  }
  *count = static_cast<std::size_t>(got);
  return true;
}

}  // namespace platform
