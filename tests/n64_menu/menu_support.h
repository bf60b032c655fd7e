// What the setup menu tests share: a scratch working folder with ROMs and
// carts, images decoded (Python's imaging library on Linux), reference screens
// painted from the layout tables, and a private X server driven by xdotool.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "n64_runtime/hotkeys.h"
#include "n64_runtime/keymap.h"
#include "tests/support/image_compare.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/x_display.h"

namespace menu_test {

inline constexpr const char *window_title = "TESSARIN EMULATOR - N64 Runtime";
inline constexpr int window_size = 480;
// Limit of one menu run, and of one wait inside it.
inline constexpr unsigned run_limit_ms = 60000;
inline constexpr unsigned wait_limit_ms = 15000;

std::string menu_program();

// ---- working folder -------------------------------------------------------

// A scratch folder the menu runs in: roms/ for N64 ROMs and Game Boy carts,
// gbroot/roms/ as the second cart root (GB_RUNTIME_ROOT).
class workspace {
 public:
  workspace();
  const scratch_dir &dir() const { return dir_; }
  std::string path(const std::string &name) const { return dir_.path(name); }
  // Fake N64 ROM in roms/ (the menu checks only the name).
  void add_n64_rom(const std::string &name) const;
  // Synthesized Game Boy cart in roms/ or, with `second_root`, gbroot/roms/;
  // returns the path as the catalog lists it.
  std::string add_cart(const std::string &name, bool second_root = false) const;
  // Every N64 ROM file of roms/ in the order the menu lists them (by name
  // without regard to ASCII case, then byte for byte), as "roms/NAME"; the
  // menu shows the first 128.
  std::vector<std::string> listed_roms() const;
  void write_config(const std::string &text) const;
  std::string config() const;  // "<missing>" when absent
  bool config_exists() const;
  // GB_RUNTIME_ROOT for the programs run here.
  std::vector<std::string> environment() const;
  // The same for a run on an X server. The Mesa GL driver that SDL's
  // accelerated renderer loads is unloaded before the leak check, leaving
  // allocations whose stacks name no library to suppress: leaks are checked
  // on the dummy video driver's runs instead.
  std::vector<std::string> x_environment() const;

 private:
  scratch_dir dir_;
};

// ---- images ----------------------------------------------------------------

using test_image::compare;
using test_image::count_colour;
using test_image::decode_image;
using test_image::grab_display;
using test_image::image;
using test_image::rgb;
using test_image::to_string;
using test_image::unpack;

// ---- reference screens -----------------------------------------------------

inline constexpr rgb background{20, 24, 28};
inline constexpr rgb bar_colour{38, 72, 62};
inline constexpr rgb separator_colour{45, 52, 58};
inline constexpr std::uint32_t title_colour = 0xffdceeee;
inline constexpr std::uint32_t label_colour = 0xffc4b4a0;
inline constexpr std::uint32_t selected_colour = 0xff7ea256;
inline constexpr std::uint32_t value_colour = 0xffeeeeee;
inline constexpr std::uint32_t hint_colour = 0xff827a70;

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
};
// Rectangles are painted first, then texts, each in order.
struct screen_layout {
  std::vector<rect_item> rects;
  std::vector<text_item> texts;
};

screen_layout main_screen(int row, const std::string &cart, const std::string &status);
// screen 1 (controllers, values "AUTO"/"CUSTOM") or 2 (Transfer Pak, cart
// names); `values` holds the four row values. A `notice` (a save that
// failed) takes the place of the screen's first hint line.
screen_layout list_screen(int screen, int row, const std::vector<std::string> &values, const std::string &notice = "");
screen_layout capture_screen(int controller, int step, const tessarin_n64_runtime_keymap &map, bool waiting);
screen_layout hotkeys_screen(int row, const tessarin_n64_runtime_hotkeys &set, bool armed, bool waiting,
                             const std::string &notice = "");

// Paints a layout into a 480 x 480 image with SDL's software renderer and
// the menu's bitmap text.
image paint(const screen_layout &layout);

// ---- a live menu on a private X server -------------------------------------

inline constexpr int display_width = 640;
inline constexpr int display_height = 560;
using x_display::missing_tools;

// The menu started with no argument in a workspace, on a private display.
class live_menu {
 public:
  // `environment` is laid over the workspace's.
  live_menu(const workspace &space, const std::vector<std::string> &arguments = {},
            const std::vector<std::string> &environment = {});
  ~live_menu();
  live_menu(const live_menu &) = delete;
  live_menu &operator=(const live_menu &) = delete;

  // True once the window is there; else failure() tells why.
  bool ready() const { return x_.ready(); }
  std::string failure() const { return x_.failure(); }
  const std::string &window() const { return x_.window(); }

  // Sends key presses (X key names, "Down", "Return", "F5") through the X
  // server, each pressed and released.
  void keys(const std::vector<std::string> &names);
  // Presses or releases one key without the other half.
  void key_down(const std::string &name);
  void key_up(const std::string &name);

  // Waits until the configuration file satisfies `test`; false (with the
  // last content in *last) after the limit.
  bool wait_config(const std::function<bool(const std::string &)> &test, std::string *last,
                   unsigned limit_ms = wait_limit_ms);
  // Waits until the screen shows `expected` in a window centred on it;
  // false (with the differences) after the limit.
  bool wait_screen(const image &expected, std::string *difference, unsigned limit_ms = wait_limit_ms);

  // Sends SIGTERM (SDL turns it into a quit request) and waits for the end.
  program_result terminate();
  // Waits for the program to end by itself.
  program_result finish(unsigned limit_ms = wait_limit_ms);

 private:
  const workspace &space_;
  x_display::window_program x_;
};

// ---- configuration text ----------------------------------------------------

inline const std::string default_keymap_spec =
    "-1|1:7:0,1:4:0,1:26:0,1:22:0,1:40:0,1:29:0,1:224:0,1:225:0,1:15:0,1:13:0,1:12:0,1:14:0,1:6:0,1:27:0,1:79:0,"
    "1:80:0,1:82:0,1:81:0";
// The hotkeys SPEC with the given entries ("K:C:V:J") at their indexes and
// the rest unassigned.
std::string hotkeys_spec(const std::vector<std::pair<int, std::string>> &entries = {});

// The settings file is written in text mode: its lines end in CR LF on
// Windows.
#ifdef _WIN32
inline constexpr const char *line_end = "\r\n";
#else
inline constexpr const char *line_end = "\n";
#endif

// A whole file as the menu writes it.
struct config_text {
  std::string rom;  // "" for no rom line
  int modes[4] = {2, 2, 2, 2};
  std::string keymaps[4] = {default_keymap_spec, default_keymap_spec, default_keymap_spec, default_keymap_spec};
  std::string hotkeys = hotkeys_spec();
  std::string slots[4];  // "" for no line
  // Lines ended by LF, for files the tests write (the reader takes any
  // line end).
  std::string text() const;
  // The same lines ended by the platform's line end: the exact bytes a save
  // writes.
  std::string written() const;
};

// The value of the first line starting with `key` (e.g. "keymap2="), or
// "<none>". Lines are split at the platform's line end, so a stray CR on
// Linux, or a bare LF on Windows, stays in the value and shows.
std::string config_value(const std::string &config, const std::string &key);

}  // namespace menu_test
