#include "platform/heap.h"

namespace platform {

// The Windows heap coalesces and decommits free blocks past its own
// thresholds when they are freed; HeapCompact only coalesces, and only with
// a debugging flag set.
bool heap_release_free_pages() { return false; }

}  // namespace platform
