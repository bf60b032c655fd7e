// Bounded decimal number parsing.
#pragma once

#include <cstdint>

// Parses base-10 `text` (strtoul / strtol conventions: leading blanks and a
// sign accepted) and stores it in `out` when the whole text is the number
// and it lies in [minimum, maximum]. 0, or -1 with `out` untouched.
int tessarin_gb_runtime_parse_uint_range(const char *text, std::uint32_t minimum, std::uint32_t maximum,
                                         std::uint32_t *out);
int tessarin_gb_runtime_parse_int_range(const char *text, std::int32_t minimum, std::int32_t maximum,
                                        std::int32_t *out);
