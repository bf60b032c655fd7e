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

#include <ctime>

namespace platform {

// Broken-down local time of `seconds` since the epoch (_localtime64_s /
// localtime_r).
bool local_time(std::int64_t seconds, std::tm *out);

}  // namespace platform
