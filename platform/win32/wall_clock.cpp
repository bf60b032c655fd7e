#include "platform/wall_clock.h"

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
