#include "platform/memory_lock.h"

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

std::size_t memory_page_size() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

bool memory_lock(void *data, std::size_t size) { return mlock(data, size) == 0; }

bool memory_unlock(void *data, std::size_t size) { return munlock(data, size) == 0; }

}  // namespace platform
