#include "platform/mapped_file.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace platform {
namespace {

// The access running on this thread: where a fault on its view jumps to.
struct access_frame {
  sigjmp_buf jump;
  const unsigned char *begin;
  const unsigned char *end;
};

thread_local access_frame *t_access = nullptr;
struct sigaction g_previous_bus_action {};
std::once_flag g_bus_handler_installed;

void on_bus_error(int signal_number, siginfo_t *info, void *context) {
  access_frame *frame = t_access;
  const auto *address = static_cast<const unsigned char *>(info != nullptr ? info->si_addr : nullptr);
  if (frame != nullptr && address >= frame->begin && address < frame->end) {
    t_access = nullptr;
    siglongjmp(frame->jump, 1);
  }
  // Not a fault of ours: behave as the handler before us would have.
  if ((g_previous_bus_action.sa_flags & SA_SIGINFO) != 0 && g_previous_bus_action.sa_sigaction != nullptr) {
    g_previous_bus_action.sa_sigaction(signal_number, info, context);
    return;
  }
  if (g_previous_bus_action.sa_handler != SIG_DFL && g_previous_bus_action.sa_handler != SIG_IGN &&
      g_previous_bus_action.sa_handler != nullptr) {
    g_previous_bus_action.sa_handler(signal_number);
    return;
  }
  // The default action: a real fault repeats on return and now ends the
  // process; a signal sent by kill is raised again.
  ::signal(SIGBUS, SIG_DFL);
  if (info == nullptr || info->si_code <= 0) {
    raise(SIGBUS);
  }
}

void install_bus_handler() {
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
  sigaction(SIGBUS, &action, &g_previous_bus_action);
}

}  // namespace

bool mapped_file_open(const char *path, std::size_t size, bool create, mapped_file *out) {
  *out = mapped_file{};
  if (path == nullptr || size == 0) {
    return false;
  }
  std::call_once(g_bus_handler_installed, install_bus_handler);
  // Owner-only: the channel is between the runtime and the client of one
  // user. No O_TRUNC: what is at the path is checked before it is emptied.
  // O_NONBLOCK: a FIFO at the path must not hold the open.
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
  int fd;
  do {
    fd = open(path, flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return false;
  }
  struct stat info {};
  bool ok = fstat(fd, &info) == 0;
  if (ok && !S_ISREG(info.st_mode)) {
    errno = EINVAL;
    ok = false;
  }
  if (ok && create) {
    ok = ftruncate(fd, 0) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0;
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

bool mapped_file_access(const mapped_file &file, void (*access)(void *context), void *context) {
  if (file.view == nullptr || access == nullptr) {
    return false;
  }
  // The frame is only ever written before the jump buffer is armed and read
  // by the handler of this same thread, so plain stores are enough; the
  // signal fence keeps the compiler from moving them past the access.
  access_frame frame;
  frame.begin = static_cast<const unsigned char *>(file.view);
  frame.end = frame.begin + file.size;
  // The mask is not saved (that would be a system call on every access);
  // whoever ran our handler (the kernel, or a sanitizer's handler before
  // it) may have blocked SIGBUS for it, so the rare jump back unblocks it.
  if (sigsetjmp(frame.jump, 0) != 0) {
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
    return false;
  }
  t_access = &frame;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  access(context);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_access = nullptr;
  return true;
}

}  // namespace platform
