#include "platform/thread.h"

#include <process.h>
#include <windows.h>

#include <new>

namespace platform {
namespace {

struct start_block {
  int (*body)(void *);
  void *argument;
};

unsigned __stdcall trampoline(void *raw) {
  // The block was allocated by thread_start only to carry the two values.
  start_block block = *static_cast<start_block *>(raw);
  delete static_cast<start_block *>(raw);
  // The int travels as the thread's DWORD exit code and back.
  return static_cast<unsigned>(block.body(block.argument));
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
  // _beginthreadex rather than CreateThread: the body uses the C library.
  const std::uintptr_t handle = _beginthreadex(nullptr, 0, trampoline, block, 0, nullptr);
  if (handle == 0) {
    delete block;
    return false;
  }
  out->value = static_cast<std::intptr_t>(handle);
  return true;
}

bool thread_join(thread_handle *thread, int *result) {
  if (thread == nullptr || thread->value == 0) {
    return false;
  }
  HANDLE handle = reinterpret_cast<HANDLE>(thread->value);
  if (WaitForSingleObject(handle, INFINITE) != WAIT_OBJECT_0) {
    return false;
  }
  DWORD code = 0;
  if (GetExitCodeThread(handle, &code) == 0) {
    return false;
  }
  CloseHandle(handle);
  thread->value = 0;
  if (result != nullptr) {
    *result = static_cast<int>(code);
  }
  return true;
}

}  // namespace platform
