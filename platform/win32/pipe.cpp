#include "platform/pipe.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

void ignore_invalid_parameter(const wchar_t *, const wchar_t *, const wchar_t *, unsigned int, uintptr_t) {}

// The C runtime's handle of a descriptor, or INVALID_HANDLE_VALUE. A closed
// descriptor must give an error here, not end the process through the
// runtime's invalid-parameter handler.
HANDLE os_handle(int descriptor) {
  if (descriptor < 0) {
    return INVALID_HANDLE_VALUE;
  }
  const _invalid_parameter_handler previous = _set_invalid_parameter_handler(ignore_invalid_parameter);
  const intptr_t handle = _get_osfhandle(descriptor);
  _set_invalid_parameter_handler(previous);
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

bool pipe_create(int descriptors[2], unsigned buffer_size) {
  int ends[2] = {-1, -1};
  if (_pipe(ends, buffer_size, _O_BINARY) != 0) {
    return false;
  }
  const HANDLE write_end = os_handle(ends[1]);
  if (write_end == INVALID_HANDLE_VALUE || !SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0)) {
    _close(ends[0]);
    _close(ends[1]);
    return false;
  }
  descriptors[0] = ends[0];
  descriptors[1] = ends[1];
  return true;
}

bool pipe_is_pipe(int descriptor) {
  const HANDLE handle = os_handle(descriptor);
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_PIPE;
}

pipe_wait_result pipe_wait_readable(int descriptor, std::uint32_t timeout_ms) {
  const HANDLE handle = os_handle(descriptor);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return pipe_wait_result::failed;
  }
  // Anonymous pipes cannot be waited on with a timeout, so they are polled.
  // The performance counter measures the limit: GetTickCount64 moves in
  // timer ticks and could end the wait up to a tick early.
  LARGE_INTEGER frequency{};
  LARGE_INTEGER start{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  const auto limit = static_cast<ULONGLONG>(frequency.QuadPart) * timeout_ms / 1000;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
      // A closed write end is the end of the stream, which _read reports.
      return GetLastError() == ERROR_BROKEN_PIPE ? pipe_wait_result::ready : pipe_wait_result::failed;
    }
    if (available > 0) {
      return pipe_wait_result::ready;
    }
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const auto elapsed = static_cast<ULONGLONG>(now.QuadPart - start.QuadPart);
    if (elapsed >= limit) {
      errno = ETIMEDOUT;
      return pipe_wait_result::timed_out;
    }
    const ULONGLONG remaining_ms = (limit - elapsed) * 1000 / static_cast<ULONGLONG>(frequency.QuadPart) + 1;
    Sleep(static_cast<DWORD>(remaining_ms < 5 ? remaining_ms : 5));
  }
}

int pipe_read(int descriptor, void *buffer, unsigned size) {
  int result;
  do {
    result = _read(descriptor, buffer, size);
  } while (result < 0 && errno == EINTR);
  return result;
}

int pipe_write(int descriptor, const void *data, unsigned size) {
  int result;
  do {
    result = _write(descriptor, data, size);
  } while (result < 0 && errno == EINTR);
  return result;
}

void pipe_close(int descriptor) { _close(descriptor); }

}  // namespace platform
