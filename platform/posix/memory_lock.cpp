#include "platform/memory_lock.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

std::size_t memory_page_size() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// The system calls themselves: AddressSanitizer replaces mlock and munlock
// with calls that lock nothing, and the tests run under it.
bool memory_lock(void *data, std::size_t size) { return syscall(SYS_mlock, data, size) == 0; }

bool memory_unlock(void *data, std::size_t size) { return syscall(SYS_munlock, data, size) == 0; }

}  // namespace platform
