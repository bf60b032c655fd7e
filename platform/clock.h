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
