#include "platform/clock.h"

#include <time.h>

#include <cerrno>

namespace platform {
namespace {

std::uint64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace

std::uint64_t ticks_ms() { return monotonic_ns() / 1000000ULL; }

std::uint64_t performance_counter() { return monotonic_ns(); }

std::uint64_t performance_frequency() { return 1000000000ULL; }

void sleep_ms(std::uint32_t milliseconds) {
  timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
