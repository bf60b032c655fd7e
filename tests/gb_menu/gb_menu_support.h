// What the GB runtime menu tests share: a scratch package root, images
// decoded (by Python on Linux), reference screens painted from the
// layout tables, and a private X server driven by xdotool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gb_menu/menu_state.h"
#include "tests/support/image_compare.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/x_display.h"

namespace gbmenu_test {

inline constexpr const char *window_title = "TESSARIN EMULATOR - GB Runtime";
inline constexpr int canvas = 480;
inline constexpr unsigned wait_limit_ms = 15000;

std::string menu_program();

// The settings file is written in text mode: its lines end in CR LF on
// Windows.
#ifdef _WIN32
inline constexpr const char *line_end = "\r\n";
#else
inline constexpr const char *line_end = "\n";
#endif

// A package root for the menu: roms/, screenshot/ and config/ live here.
class workspace {
 public:
  workspace();
  const scratch_dir &dir() const { return dir_; }
  std::string path(const std::string &name) const { return dir_.path(name); }
  void add_file(const std::string &name, const std::string &bytes = "GB") const { dir_.write(name, bytes); }
  std::string config_path() const { return dir_.path("config/gb_runtime_keys.conf"); }
  void write_config(const std::string &text) const;
  std::string config() const;  // "<missing>" when absent
  // GB_RUNTIME_PACKAGE_ROOT and a run log kept off.
  std::vector<std::string> environment() const;

 private:
  scratch_dir dir_;
};

// Sets (null: removes) an environment variable for its lifetime.
class env_guard {
 public:
  env_guard(const char *name, const char *value);
  ~env_guard();
  env_guard(const env_guard &) = delete;
  env_guard &operator=(const env_guard &) = delete;

 private:
  std::string name_;
  std::string previous_;
  bool had_ = false;
};

// ---- images ----------------------------------------------------------------

using test_image::compare;
using test_image::decode_image;
using test_image::grab_display;
using test_image::image;
using test_image::rgb;
using test_image::to_string;
using test_image::unpack;

// A BMP of one colour, written with SDL.
bool write_bmp(const std::string &path, int width, int height, rgb colour);

// ---- reference screens -----------------------------------------------------

inline constexpr rgb background{20, 24, 28};
inline constexpr rgb bar_colour{38, 72, 62};
inline constexpr rgb box_colour{8, 12, 16};
inline constexpr std::uint32_t title_colour = 0xffdceeee;
inline constexpr std::uint32_t dim_colour = 0xff827a70;
inline constexpr std::uint32_t highlight_colour = 0xff7ea256;
inline constexpr std::uint32_t label_colour = 0xffc4b4a0;
inline constexpr std::uint32_t value_colour = 0xffeeeeee;

struct text_item {
  int x, y;
  std::string text;
  int scale;
  std::uint32_t colour;
  int fit;  // max width, 0 for none
};
struct rect_item {
  int x, y, w, h;
  rgb colour;
  bool outline = false;
};
// Painted in order.
struct layout_item {
  bool is_text;
  rect_item rect;
  text_item text;
};
struct screen_layout {
  std::vector<layout_item> items;
  void fill(int x, int y, int w, int h, rgb colour) { items.push_back({false, {x, y, w, h, colour, false}, {}}); }
  void outline(int x, int y, int w, int h, rgb colour) { items.push_back({false, {x, y, w, h, colour, true}, {}}); }
  void text(int x, int y, const std::string &t, int scale, std::uint32_t colour, int fit = 0) {
    items.push_back({true, {}, {x, y, t, scale, colour, fit}});
  }
};

// What the main menu shows, built from the row table by hand.
struct main_view {
  int row = 0;
  std::string values[11];
  std::string status = "READY";
  bool editing = false;
  int quit = 0;  // 0 no box, 1 box on NO, 2 box on YES
};
main_view default_view(const std::string &host);
screen_layout main_screen(const main_view &view);
// What the capture box says of Escape: a slot capture is cancelled by it,
// a capture of the utility keys takes it as a key.
inline constexpr const char *slot_capture_hint = "ESC CANCELS";
inline constexpr const char *utility_capture_hint = "ESC IS TAKEN AS A KEY";
// The capture box over a screen: `prompt` as "PRESS A".
void capture_box(screen_layout *layout, const std::string &prompt, const std::string &hint = slot_capture_hint);
// The key config screen; lines[e] holds the up to three value lines.
screen_layout key_config_screen(int selected, const std::vector<std::vector<std::string>> &lines,
                                const std::string &status, const std::string &prompt = "",
                                const std::string &hint = slot_capture_hint);
std::vector<std::vector<std::string>> key_config_lines(const tessarin_gb_runtime_menu_state &state);
// The screenshot viewer; `picture` is w x h of one colour, or w = 0 for
// "LOAD FAILED"; `count` 0 for the empty screen; box 0 none, 1 NO, 2 YES.
screen_layout viewer_screen(unsigned index, unsigned count, const std::string &name, int w, int h, rgb colour,
                            const std::string &message, int box);

image paint(const screen_layout &layout);
// Each pixel of `picture` as a `factor` x `factor` block: the canvas as a
// window of that scale shows it.
image scaled(const image &picture, int factor);

// ---- a live menu on a private X server -------------------------------------

inline constexpr int display_width = 640;
inline constexpr int display_height = 560;

using x_display::missing_tools;

class live_menu {
 public:
  live_menu(const workspace &space, const std::vector<std::string> &arguments = {},
            const std::vector<std::string> &environment = {}, int width = display_width,
            int height = display_height);
  ~live_menu();
  live_menu(const live_menu &) = delete;
  live_menu &operator=(const live_menu &) = delete;

  bool ready() const { return ready_; }
  std::string failure() const;
  const std::string &display() const { return x_.display(); }

  void keys(const std::vector<std::string> &names);
  void type(const std::string &text);
  // Waits until standard error holds `text` at least `count` times.
  bool wait_err(const std::string &text, unsigned count = 1, unsigned limit_ms = wait_limit_ms);
  std::string err() const;
  bool wait_screen(const image &expected, std::string *difference, unsigned limit_ms = wait_limit_ms);
  // The window's size as xdotool reports it: "WxH", or "" on failure.
  std::string window_size();
  // Its top left corner on the display: "X,Y", or "" on failure.
  std::string window_position();
  program_result terminate();
  program_result finish(unsigned limit_ms = wait_limit_ms);

 private:
  x_display::window_program x_;
  bool ready_ = false;
};

// The last "menu state:" line of `err`, or "".
std::string last_state_line(const std::string &err);

}  // namespace gbmenu_test
