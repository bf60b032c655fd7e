// Decimal conversions with the results of Windows' C library, where long is
// 32 bits, so a number in a file or on a command line reads the same on
// every platform.
#pragma once

#include <cstdint>

namespace platform {

// strtoul(text, end, 10) with a 32-bit unsigned long: leading white space
// and a sign accepted, a negative value wraps modulo 2^32 ("-1" is
// 4294967295), a magnitude above 4294967295 gives 4294967295 with errno =
// ERANGE, or 1 when negative (msvcrt negates the clamped value). `*end`
// (when given) points past the digits, or at `text` when there are none (the
// result is then 0). errno is otherwise left alone, as the library leaves it.
std::uint32_t strtoul32(const char *text, char **end);

// strtol(text, end, 10) with a 32-bit long: out-of-range values clamp to
// INT32_MAX or INT32_MIN with errno = ERANGE.
std::int32_t strtol32(const char *text, char **end);

}  // namespace platform
