// The display-scale setting: 0 automatic, or a whole factor 1 to 6. Text
// form "AUTO" (or "auto") for 0, the number otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

// Parses the text form into `scale`: 0, or -1 with `scale` untouched.
int tessarin_display_scale_parse(const char *text, std::uint32_t *scale);

// The factor to use: a fixed scale as it is; automatic as the largest whole
// factor (1 to 6) at which the base canvas fits the available area.
std::uint32_t tessarin_display_scale_resolve(std::uint32_t scale, std::int32_t available_width,
                                             std::int32_t available_height, std::int32_t base_width,
                                             std::int32_t base_height);

// The scale named by an environment variable; 0 when unset or invalid.
std::uint32_t tessarin_display_scale_from_environment(const char *name);

// Writes the text form ("AUTO" for 0), cut and terminated at `size`.
void tessarin_display_scale_format(std::uint32_t scale, char *output, std::size_t size);
