#include "gb_runtime/parse_util.h"

#include <cstdlib>

int tessarin_gb_runtime_parse_uint_range(const char *text, std::uint32_t minimum, std::uint32_t maximum,
                                         std::uint32_t *out) {
  if (text == nullptr || out == nullptr || *text == '\0') {
    return -1;
  }
  char *end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (*end != '\0' || value < minimum || value > maximum) {
    return -1;
  }
  *out = static_cast<std::uint32_t>(value);
  return 0;
}

int tessarin_gb_runtime_parse_int_range(const char *text, std::int32_t minimum, std::int32_t maximum,
                                        std::int32_t *out) {
  if (text == nullptr || out == nullptr || *text == '\0') {
    return -1;
  }
  char *end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < minimum || value > maximum) {
    return -1;
  }
  *out = static_cast<std::int32_t>(value);
  return 0;
}
