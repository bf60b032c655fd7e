// The display a window goes on, as the system scales programs for it.
#pragma once

namespace platform {

struct display_metrics {
  int dpi = 96;  // 96 is 100 %
  // The usable area (the display less the task bar) in pixels; 0 when
  // unknown.
  int work_width = 0;
  int work_height = 0;
};

// The display nearest the desktop point (`x`, `y`), in pixels. On Windows
// its effective DPI and work area: the programs declare per-monitor DPI
// awareness, so the system stretches none of their windows and they size
// themselves by this. On Linux 96 and an unknown area: X desktops hand
// programs unscaled pixels, and windows keep the sizes they ask for.
display_metrics display_metrics_at(int x, int y);

}  // namespace platform
