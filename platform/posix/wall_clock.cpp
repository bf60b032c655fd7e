#include "platform/wall_clock.h"

#include <time.h>

namespace platform {

bool wall_clock_now(std::int64_t *seconds) {
  const time_t now = time(nullptr);
  if (now == static_cast<time_t>(-1)) {
    return false;
  }
  *seconds = static_cast<std::int64_t>(now);
  return true;
}

bool wall_clock_local(std::int64_t seconds, std::tm *out) {
  const time_t value = static_cast<time_t>(seconds);
  return localtime_r(&value, out) != nullptr;
}

}  // namespace platform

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
