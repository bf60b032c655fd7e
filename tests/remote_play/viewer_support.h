// What the viewer's tests share: the viewer's command line, its window on a
// private X server, closing that window as a window manager would, and the
// newest frame of the media channel as the viewer should show it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/image_compare.h"
#include "tests/support/run_program.h"
#include "tests/support/x_display.h"

namespace viewer_test {

inline constexpr const char *window_title = "Tessarin Remote Play";
inline constexpr unsigned run_limit_ms = 180000;
inline constexpr unsigned wait_limit_ms = 60000;

// Reads a whole file; "" when it is not there.
std::string read(const std::string &path);

// Waits until `path` holds `text`; false after `limit_ms`.
bool wait_for_text(const std::string &path, const std::string &text, unsigned limit_ms);

// Sends WM_DELETE_WINDOW to the program's window; "" or what went wrong.
std::string close_window(x_display::window_program &program);

// The newest frame of the channel at `channel`, rows turned top first as
// the viewer shows them. False when no frame arrived within `limit_ms`.
bool newest_frame(const std::string &channel, unsigned limit_ms, test_image::image *out);

// Every frame the channel at `channel` publishes from a moment before
// `action` runs until a moment after, turned as `newest_frame` does.
std::vector<test_image::image> frames_around(const std::string &channel, const std::function<void()> &action);

// How many pixels of `frame` differ from `screen` at (ox, oy) by more than
// `tolerance` in any channel.
long differing_pixels(const test_image::image &screen, int ox, int oy, const test_image::image &frame,
                      int tolerance);

// Distinct colours in the box (x, y, w, h), counted up to `limit`.
int colours_in(const test_image::image &picture, int x, int y, int w, int h, int limit);

}  // namespace viewer_test
