// Calendar time.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

// Seconds since 1970-01-01 00:00 UTC (_time64 / time); false when the time
// cannot be had.
bool wall_clock_now(std::int64_t *seconds);

// `seconds` broken down in local time (_localtime64_s / localtime_r).
bool wall_clock_local(std::int64_t seconds, std::tm *out);

}  // namespace platform

namespace platform {

// Wall-clock UTC time in milliseconds since 1970-01-01 00:00 (the C
// library's timespec_get with TIME_UTC). False when the query fails.
bool utc_now_ms(std::uint64_t *out);

}  // namespace platform
