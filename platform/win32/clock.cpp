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
