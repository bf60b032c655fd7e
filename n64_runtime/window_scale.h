// Window sizes on a display that scales programs by its DPI: sizes are
// asked for at 96 DPI (100 %) and grow with the display's scale, so a
// window covers the same share of a 200 % display as of a 100 % one.
#pragma once

#include "platform/display.h"

// The video window: `width` x `height` at 96 DPI as pixels of `display`,
// shrunk (shape kept) to its work area when that is known and too small, but
// never below the size asked for.
void tessarin_n64_runtime_window_size_for_display(int width, int height, const platform::display_metrics &display,
                                                  int *out_width, int *out_height);

// The setup menu's magnification of its square `canvas`: the display's
// scale rounded to a whole factor (the bitmap font keeps square cells),
// held to the work area when that is known, at least 1.
int tessarin_n64_runtime_menu_window_factor(int canvas, const platform::display_metrics &display);
