// Threads with an int exit code.
#pragma once

#include <cstdint>

namespace platform {

struct thread_handle {
  std::intptr_t value = 0;  // 0 when none
};

// Starts `body(argument)` on a new thread with default attributes. False
// when the thread could not be created.
bool thread_start(int (*body)(void *), void *argument, thread_handle *out);

// Waits without limit for the thread, stores its result and releases the
// handle. False when the wait fails.
bool thread_join(thread_handle *thread, int *result);

}  // namespace platform
