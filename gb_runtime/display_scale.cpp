/*
 * Parses, resolves and formats the display-scale setting, where 0 means automatic and 1 to 6 is a
 * fixed factor. The environment reader goes through the same parser, so an unset or invalid
 * variable falls back to automatic.
 */
#include "gb_runtime/display_scale.h"

#include "platform/c_numbers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/environment.h"

int tessarin_display_scale_parse(const char *text, std::uint32_t *scale) {
  if (text == nullptr || scale == nullptr) {
    return -1;
  }
  // Only these two spellings mean automatic; the text "0" is refused by the range check below.
  if (std::strcmp(text, "auto") == 0 || std::strcmp(text, "AUTO") == 0) {
    *scale = 0;
    return 0;
  }
  errno = 0;
  char *end = nullptr;
  const std::uint32_t value = platform::strtoul32(text, &end);
  // Refuses a failed conversion, text with no digits, trailing characters such as "2x", and values
  // outside 1 to 6.
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 6) {
    return -1;
  }
  *scale = value;
  return 0;
}

std::uint32_t tessarin_display_scale_resolve(std::uint32_t scale, std::int32_t available_width,
                                             std::int32_t available_height, std::int32_t base_width,
                                             std::int32_t base_height) {
  if (scale >= 1 && scale <= 6) {
    return scale;
  }
  // Any size that is not positive gives 1, so the divisions below never divide by zero.
  if (available_width <= 0 || available_height <= 0 || base_width <= 0 || base_height <= 0) {
    return 1;
  }
  // Example: a 1280 x 720 area with a 160 x 144 canvas gives min(8, 5) = 5. The result is capped
  // at 6 below.
  const std::int32_t fit = std::min(available_width / base_width, available_height / base_height);
  if (fit <= 0) {
    return 1;
  }
  return static_cast<std::uint32_t>(std::min(fit, 6));
}

std::uint32_t tessarin_display_scale_from_environment(const char *name) {
  if (name == nullptr) {
    return 0;
  }
  std::uint32_t scale = 0;
  if (tessarin_display_scale_parse(platform::environment_get(name), &scale) != 0) {
    return 0;
  }
  return scale;
}

void tessarin_display_scale_format(std::uint32_t scale, char *output, std::size_t size) {
  if (output == nullptr || size == 0) {
    return;
  }
  if (scale == 0) {
    std::snprintf(output, size, "AUTO");
  } else {
    std::snprintf(output, size, "%u", static_cast<unsigned>(scale));
  }
}
