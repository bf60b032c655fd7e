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
  timespec now{};
  if (timespec_get(&now, TIME_UTC) != TIME_UTC || now.tv_sec < 0) {
    return false;
  }
  *out = static_cast<std::uint64_t>(now.tv_sec) * 1000ULL + static_cast<std::uint64_t>(now.tv_nsec) / 1000000ULL;
  return true;
}

}  // namespace platform
