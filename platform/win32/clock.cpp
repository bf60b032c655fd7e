#include "platform/clock.h"

#include <windows.h>

namespace platform {

std::uint64_t ticks_ms() { return GetTickCount64(); }

std::uint64_t performance_counter() {
  LARGE_INTEGER value{};
  QueryPerformanceCounter(&value);
  return static_cast<std::uint64_t>(value.QuadPart);
}

std::uint64_t performance_frequency() {
  LARGE_INTEGER value{};
  QueryPerformanceFrequency(&value);
  return static_cast<std::uint64_t>(value.QuadPart);
}

void sleep_ms(std::uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace platform

#include <ctime>

namespace platform {

bool utc_now_ms(std::uint64_t *out) {
#ifdef _UCRT
  timespec now{};
  if (timespec_get(&now, TIME_UTC) != TIME_UTC || now.tv_sec < 0) {
    return false;
  }
  *out = static_cast<std::uint64_t>(now.tv_sec) * 1000ULL + static_cast<std::uint64_t>(now.tv_nsec) / 1000000ULL;
  return true;
#else
  // msvcrt has no timespec_get; the system time it is built on in the UCRT
  // is read directly: 100 ns units since 1601-01-01.
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr std::uint64_t unix_epoch_ticks = 116444736000000000ULL;
  if (ticks < unix_epoch_ticks) {
    return false;
  }
  *out = (ticks - unix_epoch_ticks) / 10000ULL;
  return true;
#endif
}

}  // namespace platform
