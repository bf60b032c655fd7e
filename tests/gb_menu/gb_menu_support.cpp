/*
 * Holds the shared helpers for the GB menu tests: a scratch package root and the environment a
 * menu run gets, a guard that sets an environment variable for a scope, and reference screens. The
 * screen builders (main_screen, key_config_screen, viewer_screen) only record ordered fill,
 * outline and text items in a screen_layout. paint draws those items onto a reference canvas with
 * the runtime's own SDL text routines, giving the image a test hands to live_menu::wait_screen.
 * live_menu runs the menu program on a private X display and counts as ready only once its
 * standard error logs "menu state: initialized".
 */
#include "tests/gb_menu/gb_menu_support.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "gb_runtime/sdl_text.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "tests/support/reference_canvas.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace gbmenu_test {

std::string menu_program() { return test_env::program("tessarin_gb_runtime_menu"); }

// config/ is not made here. Only write_config creates it.
workspace::workspace() {
  fs::create_directories(dir_.path("roms"));
  fs::create_directories(dir_.path("screenshot"));
}

void workspace::write_config(const std::string &text) const {
  fs::create_directories(dir_.path("config"));
  dir_.write("config/gb_runtime_keys.conf", text);
}

std::string workspace::config() const {
  // Returning "<missing>" lets a test tell an absent file from an empty one.
  if (!fs::exists(config_path())) return "<missing>";
  return read_text_file(config_path());
}

std::vector<std::string> workspace::environment() const {
  // Points the package root at the scratch directory, so the menu finds roms/, screenshot/ and
  // config/ there. The key config path and display scale are passed with empty values.
  return {"GB_RUNTIME_PACKAGE_ROOT=" + dir_.root(), "TESSARIN_EMULATOR_GB_RUNTIME_LOG_ENABLED=0",
          "GB_RUNTIME_KEY_CONFIG=", "TESSARIN_EMULATOR_DISPLAY_SCALE="};
}

// The old value is copied into previous_ before it is overwritten, so the destructor can put it
// back.
env_guard::env_guard(const char *name, const char *value) : name_(name) {
  if (const char *old = platform::environment_get(name)) {
    had_ = true;
    previous_ = old;
  }
  platform::environment_set(name, value);
}

// A variable that was unset is removed again by passing nullptr. One that was set, even to an
// empty string, gets its old text back.
env_guard::~env_guard() { platform::environment_set(name_.c_str(), had_ ? previous_.c_str() : nullptr); }

// ---- images ----------------------------------------------------------------

bool write_bmp(const std::string &path, int width, int height, rgb colour) {
  // A 24-bit RGB surface filled with one colour. It returns false if the surface cannot be made or
  // the save fails, and frees the surface in both outcomes once it exists.
  SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_RGB24);
  if (surface == nullptr) return false;
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, colour.r, colour.g, colour.b));
  const bool ok = SDL_SaveBMP(surface, path.c_str()) == 0;
  SDL_FreeSurface(surface);
  return ok;
}

// ---- reference screens -----------------------------------------------------

main_view default_view(const std::string &host) {
  main_view view;
  // The order follows the labels in main_screen. For example, values[6] sits under "HOST" and
  // values[7] under "PORT".
  const char *values[11] = {"PRESS A",   "",         "<CLIENT UPLOAD>", "SELF",          "x1",  "AUTOMATIC",
                            host.c_str(), "25100",   "UPLOAD SLOT1",    "+00:00",        "AUTO"};
  for (int row = 0; row < 11; ++row) view.values[row] = values[row];
  return view;
}

screen_layout main_screen(const main_view &view) {
  static const char *labels[11] = {"START", "SLOT1 CART", "SLOT2 CART", "MODE",        "SPEED",        "DISCOVER",
                                   "HOST",  "PORT",       "CLIENT CART", "RTC OFFSET", "DISPLAY SCALE"};
  screen_layout layout;
  layout.text(22, 20, "BRISEL GBC", 4, title_colour);
  layout.text(330, 26, "VER 1.1", 2, dim_colour);
  for (int row = 0; row < 11; ++row) {
    // Row 0 sits alone at y 72. Row r ≥ 1 sits at 86 + 28r, so row 1 is at 114 and row 10 at 366,
    // leaving a gap under START.
    const int y = row == 0 ? 72 : 86 + 28 * row;
    const bool chosen = row == view.row;
    if (chosen) {
      layout.fill(14, y - 8, 452, 28, bar_colour);
      layout.text(24, y, ">", 2, highlight_colour);
    }
    layout.text(44, y, labels[row], 2, chosen ? highlight_colour : label_colour);
    // DISPLAY SCALE's label runs past 184: its value follows it.
    const int value_x = row == 10 ? 208 : 184;
    // The fit width makes every value end at x 462: 278 pixels for most rows and 254 for DISPLAY
    // SCALE.
    layout.text(value_x, y, view.values[row], 2, value_colour, 462 - value_x);
  }
  // quit 1 puts the ">" on NO and quit 2 puts it on YES. quit 0 draws no box.
  if (view.quit != 0) {
    const bool yes = view.quit == 2;
    layout.fill(42, 154, 396, 170, box_colour);
    layout.text(78, 190, "QUIT BRISEL GBC?", 3, title_colour);
    layout.text(112, 254, yes ? "> YES" : "  YES", 3, yes ? highlight_colour : label_colour);
    layout.text(274, 254, yes ? "  NO" : "> NO", 3, yes ? label_colour : highlight_colour);
    layout.text(78, 302, "A ENTER SELECT", 1, value_colour);
  }
  layout.text(22, 432, "ENTER SELECT  ARROWS MOVE CHANGE", 1, dim_colour);
  layout.text(22, 452, "F2 EDIT   ESC QUIT", 1, dim_colour);
  // The status column of the key config screen: 34 characters.
  if (view.editing) {
    // While editing, this label takes the place of the status text.
    layout.text(252, 452, "EDITING TEXT", 1, highlight_colour, 206);
  } else {
    layout.text(252, 452, view.status, 1, dim_colour, 206);
  }
  return layout;
}

// Items paint in the order they were added, so a box added after the list covers it.
void capture_box(screen_layout *layout, const std::string &prompt, const std::string &hint) {
  layout->fill(42, 150, 396, 190, box_colour);
  layout->text(78, 184, "KEY CONFIG", 4, title_colour);
  layout->text(78, 254, prompt, 3, highlight_colour);
  layout->text(78, 310, hint, 2, dim_colour);
}

screen_layout key_config_screen(int selected, const std::vector<std::vector<std::string>> &lines,
                                const std::string &status, const std::string &prompt, const std::string &hint) {
  static const char *labels[5] = {"SLOT 1 KEYS", "SLOT 2 KEYS", "UTIL KEYS", "RESET KEYS", "BACK"};
  screen_layout layout;
  layout.text(22, 20, "KEY CONFIG", 4, title_colour);
  layout.text(330, 26, "VER 1.1", 2, dim_colour);
  for (int entry = 0; entry < 5; ++entry) {
    // b anchors an entry: the label at b−40 and the value lines at b−16, b and b+14. Entry 0 has b
    // = 116, so its bar spans y 68 to 130. Entry 4 has b = 388.
    const int b = 116 + 68 * entry;
    const bool chosen = entry == selected;
    if (chosen) {
      layout.fill(14, b - 48, 452, 62, bar_colour);
      layout.text(24, b - 40, ">", 2, highlight_colour);
    }
    layout.text(44, b - 40, labels[entry], 2, chosen ? highlight_colour : label_colour);
    const int offsets[3] = {-16, 0, 14};
    const auto &entry_lines = lines[static_cast<std::size_t>(entry)];
    // At most three lines are drawn. An empty line adds no item at all.
    for (std::size_t line = 0; line < entry_lines.size() && line < 3; ++line) {
      if (!entry_lines[line].empty()) layout.text(44, b + offsets[line], entry_lines[line], 1, value_colour, 410);
    }
  }
  if (!prompt.empty()) capture_box(&layout, prompt, hint);
  layout.text(22, 432, "ENTER SELECT  ARROWS MOVE", 1, dim_colour);
  layout.text(252, 452, status, 1, dim_colour, 206);
  layout.text(22, 452, "ESC BACK", 1, dim_colour);
  return layout;
}

namespace {

// The two summary lines of a binding list text, split by hand.
void summary(const std::string &text, std::string *line1, std::string *line2) {
  // Splits on commas, skipping empty pieces and trimming leading spaces. A piece of only spaces
  // becomes empty, since erase(0, npos) clears it.
  std::vector<std::string> names;
  std::stringstream in(text);
  std::string piece;
  while (std::getline(in, piece, ',')) {
    if (piece.empty()) continue;
    piece.erase(0, piece.find_first_not_of(' '));
    names.push_back(piece);
  }
  // Pads or cuts the list to eight names, and blanks read as UNKNOWN. For example, "A, B" gives
  // RIGHT=[A], LEFT=[B] and UNKNOWN for the other six.
  names.resize(8);
  for (std::string &name : names) {
    if (name.empty()) name = "UNKNOWN";
  }
  *line1 = "RIGHT=[" + names[0] + "],LEFT=[" + names[1] + "],UP=[" + names[2] + "],DOWN=[" + names[3] + "]";
  *line2 = "A=[" + names[4] + "],B=[" + names[5] + "],SELECT=[" + names[6] + "],START=[" + names[7] + "]";
}

// text must not be null. An empty string reads as UNKNOWN.
std::string or_unknown(const char *text) { return text[0] == '\0' ? "UNKNOWN" : text; }

}  // namespace

// The lines for each entry are: two per slot, three for the utility keys, and one each for RESET
// and BACK. a and b are reused because each assignment copies them.
std::vector<std::vector<std::string>> key_config_lines(const tessarin_gb_runtime_menu_state &state) {
  std::vector<std::vector<std::string>> lines(5);
  std::string a, b;
  summary(state.slot1_keys_text, &a, &b);
  lines[0] = {a, b};
  summary(state.slot2_keys_text, &a, &b);
  lines[1] = {a, b};
  // Unlike the slot summaries, these lines put spaces around "=".
  lines[2] = {"FAST = [" + or_unknown(state.fast_key_text) + "],SCREENSHOT = [" + or_unknown(state.screenshot_key_text) +
                  "]",
              "ESCAPE = [" + or_unknown(state.escape_key_text) + "],TURBO = [" + or_unknown(state.turbo_hold_key_text) +
                  "]",
              "RESET = [" + or_unknown(state.reset_key_text) + "]"};
  lines[3] = {"DEFAULTS"};
  lines[4] = {"RETURN MENU"};
  return lines;
}

screen_layout viewer_screen(unsigned index, unsigned count, const std::string &name, int w, int h, rgb colour,
                            const std::string &message, int box) {
  screen_layout layout;
  layout.text(22, 20, "SCREENSHOT VIEW", 3, title_colour);
  if (count == 0) {
    layout.text(86, 208, "NO SCREENSHOTS", 3, label_colour);
    layout.text(86, 258, "PRESS ANY BUTTON", 2, dim_colour);
    return layout;
  }
  if (w == 0) {
    layout.text(86, 208, "LOAD FAILED", 3, label_colour);
  } else {
    // A whole factor when one fits the 416 x 294 area; a larger picture is
    // shrunk to touch it, its other side rounded down.
    int pw = w * std::min(416 / w, 294 / h);
    int ph = h * std::min(416 / w, 294 / h);
    if (pw == 0) {
      const bool wide = w * 294 >= h * 416;
      pw = wide ? 416 : std::max(1, w * 294 / h);
      ph = wide ? std::max(1, h * 416 / w) : 294;
    }
    // Centred across the 480-wide canvas, and vertically within the 294-high area that starts at y
    // 88.
    layout.fill((480 - pw) / 2, (294 - ph) / 2 + 88, pw, ph, colour);
  }
  // index is 0-based, so it is shown plus one: index 0 of 3 reads "1/3".
  layout.text(22, 398, std::to_string(index + 1) + "/" + std::to_string(count), 2, label_colour);
  layout.text(116, 402, name, 1, value_colour, 342);
  if (!message.empty()) layout.text(22, 424, message, 1, dim_colour, 436);
  if (box != 0) {
    const bool yes = box == 2;
    layout.fill(48, 160, 384, 150, box_colour);
    // The frame uses the packed highlight colour, unpacked to rgb.
    layout.outline(48, 160, 384, 150, unpack(highlight_colour));
    layout.text(90, 190, "DELETE FILE", 4, title_colour);
    layout.text(112, 254, yes ? "> YES" : "  YES", 3, yes ? value_colour : label_colour);
    layout.text(270, 254, yes ? "  NO" : "> NO", 3, yes ? label_colour : value_colour);
  }
  layout.text(22, 452, "ARROWS CHANGE   DEL DELETE   ENTER ESC MENU", 1, dim_colour);
  return layout;
}

image paint(const screen_layout &layout) {
  // A square canvas of the background colour. If no renderer can be made, an empty image comes
  // back.
  test_image::reference_canvas painted(canvas, canvas, background);
  if (painted.renderer() == nullptr) return {};
  for (const layout_item &item : layout.items) {
    if (!item.is_text) {
      const rect_item &r = item.rect;
      painted.rect(r.x, r.y, r.w, r.h, r.colour, r.outline);
      continue;
    }
    const text_item &t = item.text;
    // Text with a fit width goes through the fitting draw call, which limits it to that width.
    if (t.fit > 0) {
      tessarin_gb_runtime_sdl_draw_text_fit(painted.renderer(), t.x, t.y, t.text.c_str(), t.scale, t.colour, t.fit);
    } else {
      tessarin_gb_runtime_sdl_draw_text(painted.renderer(), t.x, t.y, t.text.c_str(), t.scale, t.colour);
    }
  }
  return painted.read();
}

// Nearest-neighbour enlargement: each output pixel reads source pixel (x/factor, y/factor) and
// writes three bytes. Factor 2 turns 480 x 480 into 960 x 960.
image scaled(const image &picture, int factor) {
  image out;
  out.width = picture.width * factor;
  out.height = picture.height * factor;
  out.format = picture.format;
  out.pixels.reserve(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const rgb p = picture.at(x / factor, y / factor);
      out.pixels.push_back(p.r);
      out.pixels.push_back(p.g);
      out.pixels.push_back(p.b);
    }
  }
  return out;
}

// ---- a live menu on a private X server -------------------------------------

namespace {

x_display::window_program_options menu_options(const workspace &space, const std::vector<std::string> &arguments,
                                               const std::vector<std::string> &environment, int width, int height) {
  // The workspace environment comes first, then leak detection is turned off and the x11 driver
  // chosen. The caller's entries are given to overlay on top of these.
  std::vector<std::string> env = space.environment();
  // The GL driver SDL loads leaves allocations without a library name at exit.
  env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
  env.emplace_back("SDL_VIDEODRIVER=x11");
  x_display::window_program_options options;
  options.program = menu_program();
  options.arguments = arguments;
  options.environment = x_display::overlay(env, environment);
  options.title = window_title;
  options.display_width = width;
  options.display_height = height;
  options.wait_limit_ms = wait_limit_ms;
  return options;
}

}  // namespace

live_menu::live_menu(const workspace &space, const std::vector<std::string> &arguments,
                     const std::vector<std::string> &environment, int width, int height)
    : x_(menu_options(space, arguments, environment, width, height)) {
  // Requires both a ready display and the initialized log line within one default wait.
  ready_ = x_.ready() && wait_err("menu state: initialized", 1);
}

live_menu::~live_menu() = default;

std::string live_menu::failure() const {
  // Tells the two failures apart: a display that came up while the menu never logged its start, or
  // the display itself failing.
  if (x_.ready() && !ready_) return "the menu did not log its initialized state" + x_.failure();
  return x_.failure();
}

void live_menu::keys(const std::vector<std::string> &names) { x_.keys(names, 60); }

// Sends the text as typed keystrokes, with a 15 ms delay between keys.
void live_menu::type(const std::string &text) { x_.xdotool({"type", "--delay", "15", text}); }

std::string live_menu::err() const { return x_.err(); }

// Polls standard error every 20 ms. Occurrences are counted without overlap, since each search
// resumes after the previous match: "aa" appears once in "aaa".
bool live_menu::wait_err(const std::string &text, unsigned count, unsigned limit_ms) {
  const std::uint64_t end = platform::ticks_ms() + limit_ms;
  for (;;) {
    const std::string all = err();
    unsigned found = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++found;
    // The count is checked before the deadline, so the output read after the limit passes still
    // gets counted.
    if (found >= count) return true;
    if (platform::ticks_ms() >= end) return false;
    platform::sleep_ms(20);
  }
}

bool live_menu::wait_screen(const image &expected, std::string *difference, unsigned limit_ms) {
  return x_.wait_screen(expected, difference, limit_ms);
}

namespace {

// The text after `key` in xdotool's window geometry, to the line end.
std::string geometry_field(x_display::window_program &x, const std::string &key) {
  // For example, the output line "Geometry: 480x480" with key "Geometry: " yields "480x480". A
  // missing key yields "".
  const program_result run = x.xdotool({"getwindowgeometry", x.window()});
  const std::size_t at = run.out.find(key);
  if (at == std::string::npos) return "";
  std::string field = run.out.substr(at + key.size());
  return field.substr(0, field.find_first_of(" \n"));
}

}  // namespace

std::string live_menu::window_size() { return geometry_field(x_, "Geometry: "); }

std::string live_menu::window_position() { return geometry_field(x_, "Position: "); }

// Allows the default wait limit for the program to end.
program_result live_menu::terminate() { return x_.terminate(wait_limit_ms); }

program_result live_menu::finish(unsigned limit_ms) { return x_.finish(limit_ms); }

std::string last_state_line(const std::string &err) {
  // Uses the last occurrence. If no newline follows it, substr stops at the end of err.
  const std::size_t at = err.rfind("menu state: ");
  if (at == std::string::npos) return "";
  return err.substr(at, err.find('\n', at) - at);
}

}  // namespace gbmenu_test
