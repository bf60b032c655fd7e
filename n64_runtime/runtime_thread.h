// A joinable thread whose body returns an int exit code.
#pragma once

#include <cstdint>

#include "platform/thread.h"

struct tessarin_n64_runtime_thread {
  platform::thread_handle handle;  // empty when not started
  int (*entry)(void *argument);
  void *argument;
  std::int32_t joinable;  // 1 after a successful start, 0 after the join
};

// 0, or -1 when the record or the entry is missing or no thread could be
// created.
int tessarin_n64_runtime_thread_start(tessarin_n64_runtime_thread *thread, int (*entry)(void *), void *argument);

// Waits for the thread; its result goes to *result when given. 0, or -1 when
// the record is missing or not joinable, or the wait fails.
int tessarin_n64_runtime_thread_join(tessarin_n64_runtime_thread *thread, int *result);

void tessarin_n64_runtime_thread_sleep(std::uint32_t milliseconds);

// Process control is not available to the runtime: always -1.
int tessarin_n64_runtime_process_start(const void *ignored);
int tessarin_n64_runtime_process_poll(const void *ignored);
int tessarin_n64_runtime_process_stop(const void *ignored);
