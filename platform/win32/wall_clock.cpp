#include "platform/wall_clock.h"

#include <windows.h>

#include <time.h>

namespace platform {

bool wall_clock_now(std::int64_t *seconds) {
  const __time64_t now = _time64(nullptr);
  if (now == static_cast<__time64_t>(-1)) {
    return false;
  }
  *seconds = static_cast<std::int64_t>(now);
  return true;
}

bool wall_clock_local(std::int64_t seconds, std::tm *out) {
  const __time64_t value = static_cast<__time64_t>(seconds);
  return _localtime64_s(out, &value) == 0;
}

}  // namespace platform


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
