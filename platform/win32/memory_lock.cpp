#include "platform/memory_lock.h"

#include <windows.h>

namespace platform {

std::size_t memory_page_size() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwPageSize != 0 ? info.dwPageSize : 4096;
}

bool memory_lock(void *data, std::size_t size) { return VirtualLock(data, size) != FALSE; }

bool memory_unlock(void *data, std::size_t size) { return VirtualUnlock(data, size) != FALSE; }

}  // namespace platform
