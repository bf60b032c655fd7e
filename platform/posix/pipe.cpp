#include "platform/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace platform {
namespace {

std::uint64_t now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace

bool pipe_create(int descriptors[2], unsigned /*buffer_size*/) {
  // Both ends start close-on-exec so that no child started meanwhile by
  // another thread inherits the write end; the read end is then opened up.
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return false;
  }
  const int flags = fcntl(ends[0], F_GETFD);
  if (flags < 0 || fcntl(ends[0], F_SETFD, flags & ~FD_CLOEXEC) != 0) {
    const int saved = errno;
    close(ends[0]);
    close(ends[1]);
    errno = saved;
    return false;
  }
  descriptors[0] = ends[0];
  descriptors[1] = ends[1];
  return true;
}

bool pipe_is_pipe(int descriptor) {
  struct stat info {};
  return descriptor >= 0 && fstat(descriptor, &info) == 0 && S_ISFIFO(info.st_mode);
}

pipe_wait_result pipe_wait_readable(int descriptor, std::uint32_t timeout_ms) {
  // Nanoseconds, so that the wait never ends short of the limit by the
  // part of a millisecond already gone when it started.
  const std::uint64_t deadline = now_ns() + static_cast<std::uint64_t>(timeout_ms) * 1000000ULL;
  for (;;) {
    const std::uint64_t now = now_ns();
    const std::uint64_t left_ms = now >= deadline ? 0 : (deadline - now + 999999ULL) / 1000000ULL;
    const int wait = static_cast<int>(left_ms < INT_MAX ? left_ms : INT_MAX);
    pollfd entry{descriptor, POLLIN, 0};
    const int result = poll(&entry, 1, wait);
    if (result < 0) {
      if (errno == EINTR) {
        continue;
      }
      return pipe_wait_result::failed;
    }
    if (result == 0) {
      if (now_ns() >= deadline) {
        errno = ETIMEDOUT;
        return pipe_wait_result::timed_out;
      }
      continue;
    }
    if ((entry.revents & POLLNVAL) != 0) {
      errno = EBADF;
      return pipe_wait_result::failed;
    }
    // Data, or a closed write end (POLLHUP) that the read reports as 0.
    return pipe_wait_result::ready;
  }
}

int pipe_read(int descriptor, void *buffer, unsigned size) {
  ssize_t result;
  do {
    result = read(descriptor, buffer, size);
  } while (result < 0 && errno == EINTR);
  return static_cast<int>(result);
}

int pipe_write(int descriptor, const void *data, unsigned size) {
  // A reader that has gone away gives EPIPE, as on Windows, rather than a
  // SIGPIPE that ends the whole process.
  sigset_t pipe_signal;
  sigset_t previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  const bool masked = pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous) == 0;
  sigset_t pending;
  sigemptyset(&pending);
  const bool was_pending = masked && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;

  ssize_t result;
  do {
    result = write(descriptor, data, size);
  } while (result < 0 && errno == EINTR);

  if (masked) {
    const int saved = errno;
    // The signal also comes with a partial write cut short by the reader
    // going away, so look at what is pending, not at the result.
    sigemptyset(&pending);
    if (!was_pending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec no_wait{0, 0};
      while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
  }
  return static_cast<int>(result);
}

void pipe_close(int descriptor) { close(descriptor); }

}  // namespace platform
