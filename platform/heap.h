// The C library's heap as the system sees it.
#pragma once

namespace platform {

// Hands the free pages the C heap still holds back to the system
// (malloc_trim on glibc). True when some were released. On Windows the heap
// decommits free ranges as they are freed, so there is nothing to ask for
// and the answer is false.
bool heap_release_free_pages();

}  // namespace platform
