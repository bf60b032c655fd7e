#include "n64_runtime/window_scale.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

std::int64_t at_dpi(std::int64_t size, int dpi) { return (size * dpi + 48) / 96; }

}  // namespace

void tessarin_n64_runtime_window_size_for_display(int width, int height, const platform::display_metrics &display,
                                                  int *out_width, int *out_height) {
  std::int64_t w = at_dpi(width, display.dpi);
  std::int64_t h = at_dpi(height, display.dpi);
  if (display.work_width > 0 && display.work_height > 0 && (w > display.work_width || h > display.work_height)) {
    // The largest size of the same shape inside the work area.
    if (w * display.work_height > h * display.work_width) {
      h = h * display.work_width / w;
      w = display.work_width;
    } else {
      w = w * display.work_height / h;
      h = display.work_height;
    }
  }
  if (w < width || h < height) {
    w = width;
    h = height;
  }
  *out_width = static_cast<int>(std::min<std::int64_t>(w, INT_MAX));
  *out_height = static_cast<int>(std::min<std::int64_t>(h, INT_MAX));
}

int tessarin_n64_runtime_menu_window_factor(int canvas, const platform::display_metrics &display) {
  std::int64_t factor = at_dpi(1, display.dpi);
  if (canvas > 0 && display.work_width > 0 && display.work_height > 0) {
    factor = std::min<std::int64_t>(factor, std::min(display.work_width, display.work_height) / canvas);
  }
  return static_cast<int>(std::clamp<std::int64_t>(factor, 1, 64));
}
