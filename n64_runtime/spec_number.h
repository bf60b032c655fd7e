// Number reading shared by the key-map and hotkey SPEC parsers.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdlib>

// Reads one base-10 number at `*cursor` with strtol (leading white space and
// a sign accepted) and moves the cursor past it; false when no digit was
// read. Values beyond 32 bits saturate, as strtol does where long is 32 bits
// (Windows), so a SPEC reads the same on every platform.
inline bool read_spec_number(const char **cursor, std::int32_t *out) {
  char *end = nullptr;
  const long long value = std::strtol(*cursor, &end, 10);
  if (end == *cursor) return false;
  *cursor = end;
  if (value < INT32_MIN) {
    *out = INT32_MIN;
  } else if (value > INT32_MAX) {
    *out = INT32_MAX;
  } else {
    *out = static_cast<std::int32_t>(value);
  }
  return true;
}
