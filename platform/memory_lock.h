// Keeping memory out of the page file or swap.
#pragma once

#include <cstddef>

namespace platform {

// Size of one memory page.
std::size_t memory_page_size();

// Locks the pages holding [data, data + size) in physical memory
// (VirtualLock / mlock). False when the system refuses.
bool memory_lock(void *data, std::size_t size);

// Undoes memory_lock (VirtualUnlock / munlock).
bool memory_unlock(void *data, std::size_t size);

}  // namespace platform
