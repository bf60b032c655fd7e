#include "n64_runtime/runtime_thread.h"

#include "platform/clock.h"

int tessarin_n64_runtime_thread_start(tessarin_n64_runtime_thread *thread, int (*entry)(void *), void *argument) {
  if (thread == nullptr || entry == nullptr) {
    return -1;
  }
  *thread = tessarin_n64_runtime_thread{};
  thread->entry = entry;
  thread->argument = argument;
  if (!platform::thread_start(entry, argument, &thread->handle)) {
    return -1;
  }
  thread->joinable = 1;
  return 0;
}

int tessarin_n64_runtime_thread_join(tessarin_n64_runtime_thread *thread, int *result) {
  if (thread == nullptr || thread->joinable != 1) {
    return -1;
  }
  int exit_code = 0;
  if (!platform::thread_join(&thread->handle, &exit_code)) {
    return -1;
  }
  if (result != nullptr) {
    *result = exit_code;
  }
  thread->joinable = 0;
  return 0;
}

void tessarin_n64_runtime_thread_sleep(std::uint32_t milliseconds) { platform::sleep_ms(milliseconds); }

int tessarin_n64_runtime_process_start(const void *) { return -1; }
int tessarin_n64_runtime_process_poll(const void *) { return -1; }
int tessarin_n64_runtime_process_stop(const void *) { return -1; }
