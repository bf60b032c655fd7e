#include "platform/c_numbers.h"

#include <cerrno>
#include <cstdint>

namespace platform {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Sign and magnitude of the leading number, the magnitude saturated just
// above `limit` so any overflow shows; false when there is no digit.
bool read_decimal(const char *text, std::uint64_t limit, bool *negative, std::uint64_t *magnitude,
                  const char **after) {
  const char *p = text;
  while (is_blank(*p)) {
    ++p;
  }
  *negative = false;
  if (*p == '+' || *p == '-') {
    *negative = *p == '-';
    ++p;
  }
  if (*p < '0' || *p > '9') {
    return false;
  }
  std::uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (value <= limit) {
      value = value * 10 + static_cast<std::uint64_t>(*p - '0');
    }
  }
  *magnitude = value;
  *after = p;
  return true;
}

void set_end(char **end, const char *at) {
  if (end != nullptr) {
    *end = const_cast<char *>(at);
  }
}

}  // namespace

std::uint32_t strtoul32(const char *text, char **end) {
  bool negative = false;
  std::uint64_t magnitude = 0;
  const char *after = text;
  if (!read_decimal(text, UINT32_MAX, &negative, &magnitude, &after)) {
    set_end(end, text);
    return 0;
  }
  set_end(end, after);
  if (magnitude > UINT32_MAX) {
    // msvcrt clamps to ULONG_MAX and then applies the sign.
    errno = ERANGE;
    return negative ? 1u : UINT32_MAX;
  }
  const auto value = static_cast<std::uint32_t>(magnitude);
  return negative ? static_cast<std::uint32_t>(0u - value) : value;
}

std::int32_t strtol32(const char *text, char **end) {
  bool negative = false;
  std::uint64_t magnitude = 0;
  const char *after = text;
  if (!read_decimal(text, UINT32_MAX, &negative, &magnitude, &after)) {
    set_end(end, text);
    return 0;
  }
  set_end(end, after);
  if (negative) {
    if (magnitude > static_cast<std::uint64_t>(INT32_MAX) + 1) {
      errno = ERANGE;
      return INT32_MIN;
    }
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  }
  if (magnitude > INT32_MAX) {
    errno = ERANGE;
    return INT32_MAX;
  }
  return static_cast<std::int32_t>(magnitude);
}

}  // namespace platform
