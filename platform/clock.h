// Clocks and sleeping.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds from an arbitrary start, monotonic (GetTickCount64 /
// CLOCK_MONOTONIC).
std::uint64_t ticks_ms();

// High-resolution monotonic counter and its ticks per second
// (QueryPerformanceCounter / CLOCK_MONOTONIC in nanoseconds).
std::uint64_t performance_counter();
std::uint64_t performance_frequency();

// Suspends the calling thread for at least `milliseconds`.
void sleep_ms(std::uint32_t milliseconds);

}  // namespace platform

namespace platform {

// Wall-clock UTC time in milliseconds since 1970-01-01 00:00 (the C
// library's timespec_get with TIME_UTC). False when the query fails.
bool utc_now_ms(std::uint64_t *out);

}  // namespace platform
