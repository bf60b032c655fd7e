#include "platform/thread.h"

#include <pthread.h>

#include <new>

namespace platform {
namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::intptr_t), "pthread_t must fit the handle");

struct start_block {
  int (*body)(void *);
  void *argument;
};

void *trampoline(void *raw) {
  // The block was allocated by thread_start only to carry the two values.
  start_block block = *static_cast<start_block *>(raw);
  delete static_cast<start_block *>(raw);
  const int result = block.body(block.argument);
  return reinterpret_cast<void *>(static_cast<std::intptr_t>(result));
}

}  // namespace

bool thread_start(int (*body)(void *), void *argument, thread_handle *out) {
  if (body == nullptr || out == nullptr) {
    return false;
  }
  auto *block = new (std::nothrow) start_block{body, argument};
  if (block == nullptr) {
    return false;
  }
  pthread_t thread{};
  if (pthread_create(&thread, nullptr, trampoline, block) != 0) {
    delete block;
    return false;
  }
  out->value = static_cast<std::intptr_t>(thread);
  return true;
}

bool thread_join(thread_handle *thread, int *result) {
  if (thread == nullptr || thread->value == 0) {
    return false;
  }
  void *exit_value = nullptr;
  if (pthread_join(static_cast<pthread_t>(thread->value), &exit_value) != 0) {
    return false;
  }
  thread->value = 0;
  if (result != nullptr) {
    *result = static_cast<int>(reinterpret_cast<std::intptr_t>(exit_value));
  }
  return true;
}

}  // namespace platform
