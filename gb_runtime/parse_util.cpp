/*
 * Checks decimal text against an inclusive range in one call, for unsigned and signed 32-bit
 * values alike.
 */
#include "gb_runtime/parse_util.h"

#include "platform/c_numbers.h"

int tessarin_gb_runtime_parse_uint_range(const char *text, std::uint32_t minimum, std::uint32_t maximum,
                                         std::uint32_t *out) {
  // Empty text is refused here, since the parser would stop at the terminator and the value 0
  // would pass.
  if (text == nullptr || out == nullptr || *text == '\0') {
    return -1;
  }
  char *end = nullptr;
  const std::uint32_t value = platform::strtoul32(text, &end);
  // Trailing characters fail: "80" in [1, 65535] stores 80, while "80x" or "0" returns -1.
  if (*end != '\0' || value < minimum || value > maximum) {
    return -1;
  }
  *out = value;
  return 0;
}

int tessarin_gb_runtime_parse_int_range(const char *text, std::int32_t minimum, std::int32_t maximum,
                                        std::int32_t *out) {
  if (text == nullptr || out == nullptr || *text == '\0') {
    return -1;
  }
  char *end = nullptr;
  const std::int32_t value = platform::strtol32(text, &end);
  if (*end != '\0' || value < minimum || value > maximum) {
    return -1;
  }
  *out = value;
  return 0;
}
