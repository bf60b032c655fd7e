/*
 * Shared helpers for the menu tests: a workspace folder with roms/, a second cart root under
 * gbroot/roms and the settings file; reference layouts of rectangles and texts for each menu
 * screen; and live_menu, which runs the program on an X server through x_display and polls its
 * window and settings file. paint draws a layout with the runtime's own text functions on a
 * reference canvas, and the tests compare that image with a screenshot or the live window.
 * hotkeys_spec, config_text and config_value build the expected settings lines and read single
 * values back out of the file.
 */
#include "tests/n64_menu/menu_support.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "n64_runtime/text.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "tests/support/reference_canvas.h"
#include "tests/support/test_env.h"
#include "tests/transfer_pak/gb_fixture.h"

namespace fs = std::filesystem;

namespace menu_test {

std::string menu_program() { return test_env::program("tessarin_n64_runtime_frontend"); }

// ---- working folder -------------------------------------------------------

workspace::workspace() {
  // Two roots: roms/ is read from the working directory, and gbroot is handed to the program as
  // GB_RUNTIME_ROOT by environment().
  fs::create_directories(dir_.path("roms"));
  fs::create_directories(dir_.path("gbroot/roms"));
}

void workspace::add_n64_rom(const std::string &name) const {
  // Each N64 ROM is a fixed 4-byte start followed by 4096 pattern bytes, 4100 bytes in all.
  dir_.write("roms/" + name, std::string("\x80\x37\x12\x40", 4) + gb_fixture::pattern(4096, 7));
}

std::string workspace::add_cart(const std::string &name, bool second_root) const {
  // The seed is shared by every workspace in the process and incremented before use, so each cart
  // in a run gets different contents.
  static unsigned seed = 1;
  // MBC3 with RAM and battery, 8 KiB of RAM.
  const std::string bytes = gb_fixture::rom(0x13, 0x02, 0x8000, ++seed);
  // A cart in the second root comes back as a full path, one in roms/ as a relative "roms/name";
  // tests compare these strings with slot= lines as they stand.
  if (second_root) {
    dir_.write("gbroot/roms/" + name, bytes);
    return dir_.path("gbroot/roms") + "/" + name;
  }
  dir_.write("roms/" + name, bytes);
  return "roms/" + name;
}

std::vector<std::string> workspace::listed_roms() const {
  std::vector<std::string> listed;
  platform::dir_listing *listing = platform::dir_open(dir_.path("roms").c_str());
  // A missing roms folder gives an empty list rather than an error.
  if (listing == nullptr) return listed;
  while (const char *entry = platform::dir_next(listing)) {
    const std::string name = entry;
    if (name.size() < 4 || !platform::file_is_regular(dir_.path("roms/" + name).c_str(), nullptr)) continue;
    std::string ending = name.substr(name.size() - 4);
    std::transform(ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ending == ".z64" || ending == ".n64" || ending == ".v64") listed.push_back("roms/" + name);
  }
  platform::dir_close(listing);
  auto folded = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  std::sort(listed.begin(), listed.end(), [&](const std::string &a, const std::string &b) {
    const std::string fa = folded(a), fb = folded(b);
    // Names equal after folding fall back to byte order, so "A.z64" sorts before "a.z64" and the
    // order never depends on the listing order.
    return fa != fb ? fa < fb : a < b;
  });
  return listed;
}

void workspace::write_config(const std::string &text) const { dir_.write("n64_runtime.conf", text); }

std::string workspace::config() const { return gb_fixture::read(dir_.path("n64_runtime.conf")); }

bool workspace::config_exists() const { return fs::exists(dir_.path("n64_runtime.conf")); }

std::vector<std::string> workspace::environment() const { return {"GB_RUNTIME_ROOT=" + dir_.path("gbroot")}; }

// Leak detection is turned off for X runs; menu_options lays the caller's own environment over
// this list with x_display::overlay.
std::vector<std::string> workspace::x_environment() const {
  std::vector<std::string> env = environment();
  env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
  return env;
}

// ---- reference screens -----------------------------------------------------

namespace {

constexpr int bar_x = 14;
// The selection bar spans x 14 to 465 on every screen.
constexpr int bar_width = 452;

void bottom_lines(screen_layout *layout, const std::string &first, const std::string &second,
                  const std::string &third) {
  // Of the three hint lines, only the first, which carries status and notice messages, is cut to
  // fit 436 pixels.
  layout->texts.push_back({22, 402, first, 1, hint_colour, 436});
  layout->texts.push_back({22, 438, second, 1, hint_colour, 0});
  layout->texts.push_back({22, 456, third, 1, hint_colour, 0});
}

// The 8-row window of the capture and emulator keys screens.
void window_rows(screen_layout *layout, int selected, int count, const std::vector<std::string> &labels,
                 const std::vector<std::string> &values) {
  // Once the selection passes row 7 the window scrolls to keep it on the last of 8 rows: selection
  // 12 shows rows 5 to 12, and selection 27 shows rows 20 to 27.
  const int first = selected < 7 ? 0 : selected - 7;
  for (int index = first; index < count && index <= first + 7; ++index) {
    // Rows are 39 pixels apart starting at y 72; the bar starts 7 pixels above the text and is 29
    // pixels tall.
    const int y = 72 + 39 * (index - first);
    const bool chosen = index == selected;
    if (chosen) {
      layout->rects.push_back({bar_x, y - 7, bar_width, 29, bar_colour});
      layout->texts.push_back({24, y, ">", 1, selected_colour, 0});
    }
    layout->texts.push_back(
        {42, y, labels[static_cast<std::size_t>(index)], 1, chosen ? selected_colour : label_colour, 158});
    layout->texts.push_back({214, y, values[static_cast<std::size_t>(index)], 1, value_colour, 250});
  }
}

}  // namespace

// Draws four rows at y 88, 148, 208 and 268, at scale 2; a row outside 0 to 3 draws no bar or
// marker.
screen_layout main_screen(int row, const std::string &cart, const std::string &status) {
  screen_layout layout;
  layout.texts.push_back({22, 20, "N64 RUNTIME", 3, title_colour, 330});
  layout.texts.push_back({366, 26, "VER1.0", 1, hint_colour, 0});
  const char *labels[4] = {"N64 CART", "CONTROLLERS", "TRANSFER PAK", "EMULATOR KEYS"};
  const std::string values[4] = {cart, "P1-P4 SETUP", "LOCAL SLOT1-4", "STOP / SHOT / PAUSE..."};
  for (int index = 0; index < 4; ++index) {
    const int y = 88 + 60 * index;
    if (index == row) {
      layout.rects.push_back({bar_x, y - 10, bar_width, 34, bar_colour});
      layout.texts.push_back({24, y, ">", 2, selected_colour, 0});
    }
    layout.texts.push_back({44, y, labels[index], 2, index == row ? selected_colour : label_colour, 0});
    layout.texts.push_back({210, y, values[index], 2, value_colour, 252});
  }
  layout.rects.push_back({22, 385, 436, 2, separator_colour});
  bottom_lines(&layout, status, "ENTER SELECT  ARROWS CHANGE", "ESC QUIT");
  return layout;
}

// Draws five rows 52 pixels apart, the fifth being BACK; values must hold at least four entries,
// and screen 1 means controllers while any other value means transfer pak.
screen_layout list_screen(int screen, int row, const std::vector<std::string> &values, const std::string &notice) {
  screen_layout layout;
  const bool controllers = screen == 1;
  layout.texts.push_back({22, 20, controllers ? "CONTROLLERS" : "TRANSFER PAK", 3, title_colour, 0});
  for (int index = 0; index < 5; ++index) {
    const int top = 82 + 52 * index;
    const int y = top + 10;
    if (index == row) {
      layout.rects.push_back({bar_x, top, bar_width, 34, bar_colour});
      layout.texts.push_back({24, y, ">", 2, selected_colour, 0});
    }
    std::string label = "BACK";
    std::string value = "PRESS A";
    if (index < 4) {
      label = (controllers ? "CONTROLLER " : "SLOT ") + std::to_string(index + 1);
      value = values[static_cast<std::size_t>(index)];
    }
    layout.texts.push_back({44, y, label, 2, index == row ? selected_colour : label_colour, 0});
    layout.texts.push_back({230, y, value, 2, value_colour, 232});
  }
  const std::string hint = controllers ? "ENTER CONFIG / LEFT RIGHT PROFILE" : "LEFT RIGHT SELECTS GB CART";
  // A non-empty notice takes the place of the screen's hint on the first bottom line.
  bottom_lines(&layout, notice.empty() ? hint : notice, "ENTER SELECT  ARROWS MOVE", "ESC BACK");
  return layout;
}

// The controller number is zero-based and shown plus one in the title; the labels and binding
// names come from the runtime's own tables, so the expected text follows any change there.
screen_layout capture_screen(int controller, int step, const tessarin_n64_runtime_keymap &map, bool waiting) {
  screen_layout layout;
  layout.texts.push_back({22, 20, "CONTROLLER " + std::to_string(controller + 1) + " CONFIG", 3, title_colour, 0});
  std::vector<std::string> labels, values;
  for (int index = 0; index < tessarin_n64_runtime_keymap_binding_count; ++index) {
    labels.emplace_back(tessarin_n64_runtime_key_binding_labels[index]);
    char name[128];
    tessarin_n64_runtime_binding_name(&map.bindings[index], name, sizeof name);
    values.emplace_back(name);
  }
  window_rows(&layout, step, tessarin_n64_runtime_keymap_binding_count, labels, values);
  bottom_lines(&layout, waiting ? "RELEASE INPUT" : "PRESS PHYSICAL KEY / JOY-CON INPUT",
               "18 INPUTS ARE CAPTURED IN ORDER", "ESC CANCEL");
  return layout;
}

screen_layout hotkeys_screen(int row, const tessarin_n64_runtime_hotkeys &set, bool armed, bool waiting,
                             const std::string &notice) {
  screen_layout layout;
  layout.texts.push_back({22, 20, "EMULATOR KEYS", 3, title_colour, 0});
  std::vector<std::string> labels, values;
  for (int index = 0; index < tessarin_n64_runtime_hotkey_count; ++index) {
    labels.emplace_back(tessarin_n64_runtime_hotkey_labels[index]);
    char name[128];
    tessarin_n64_runtime_hotkey_name(&set.hotkeys[index], name, sizeof name);
    values.emplace_back(name);
  }
  labels.emplace_back("BACK");
  values.emplace_back("PRESS A");
  // BACK is an extra row at index tessarin_n64_runtime_hotkey_count, which the window can scroll
  // to.
  window_rows(&layout, row, tessarin_n64_runtime_hotkey_count + 1, labels, values);
  // The first line's priority is waiting, then armed, then notice, then the default hint.
  std::string first = notice.empty() ? "ENTER SET / DELETE UNDEFINE" : notice;
  if (waiting) {
    first = "RELEASE INPUT";
  } else if (armed) {
    first = "PRESS PHYSICAL KEY / JOY-CON INPUT";
  }
  bottom_lines(&layout, first, "DEFAULT: ALL UNDEFINED", "ESC BACK");
  return layout;
}

image paint(const screen_layout &layout) {
  test_image::reference_canvas canvas(window_size, window_size, background);
  // Without a renderer an empty image is returned, which check_screen detects by its width.
  if (canvas.renderer() == nullptr) return {};
  // Rectangles are drawn before texts, so the marker and labels land on top of the bar.
  for (const rect_item &item : layout.rects) canvas.rect(item.x, item.y, item.w, item.h, item.colour);
  for (const text_item &item : layout.texts) {
    if (item.fit > 0) {
      tessarin_n64_runtime_gui_draw_text_fit(canvas.renderer(), item.x, item.y, item.text.c_str(), item.scale,
                                             item.colour, item.fit);
    } else {
      tessarin_n64_runtime_gui_draw_text(canvas.renderer(), item.x, item.y, item.text.c_str(), item.scale,
                                         item.colour);
    }
  }
  return canvas.read();
}

// ---- a live menu on a private X server -------------------------------------

namespace {

x_display::window_program_options menu_options(const workspace &space, const std::vector<std::string> &arguments,
                                               const std::vector<std::string> &environment) {
  x_display::window_program_options options;
  options.program = menu_program();
  options.arguments = arguments;
  options.environment = x_display::overlay(space.x_environment(), environment);
  // The menu works in its current directory.
  options.working_dir = space.dir().root();
  options.title = window_title;
  options.display_width = display_width;
  options.display_height = display_height;
  options.wait_limit_ms = wait_limit_ms;
  return options;
}

}  // namespace

live_menu::live_menu(const workspace &space, const std::vector<std::string> &arguments,
                     const std::vector<std::string> &environment)
    : space_(space), x_(menu_options(space, arguments, environment)) {}

live_menu::~live_menu() = default;

// Each name is sent as a separate keystroke through the X server; key_down and key_up below send a
// single press or release, so a test can hold a key.
void live_menu::keys(const std::vector<std::string> &names) { x_.keys(names, 40); }

void live_menu::key_down(const std::string &name) { x_.xdotool({"keydown", name}); }

void live_menu::key_up(const std::string &name) { x_.xdotool({"keyup", name}); }

// The file is read before the time check, so at least one read happens even with no time left;
// *last keeps the final read for the failure message.
bool live_menu::wait_config(const std::function<bool(const std::string &)> &test, std::string *last,
                            unsigned limit_ms) {
  const std::uint64_t end = platform::ticks_ms() + limit_ms;
  for (;;) {
    *last = space_.config();
    if (test(*last)) return true;
    if (platform::ticks_ms() >= end) return false;
    // The file is polled every 20 ms until the test passes or the limit passes.
    platform::sleep_ms(20);
  }
}

bool live_menu::wait_screen(const image &expected, std::string *difference, unsigned limit_ms) {
  return x_.wait_screen(expected, difference, limit_ms);
}

program_result live_menu::terminate() { return x_.terminate(wait_limit_ms); }

program_result live_menu::finish(unsigned limit_ms) { return x_.finish(limit_ms); }

// ---- configuration text ----------------------------------------------------

std::string hotkeys_spec(const std::vector<std::pair<int, std::string>> &entries) {
  // Builds one entry per hotkey, comma-separated, each defaulting to "0:0:0:-1"; when several
  // entries share an index the last one wins, and indexes out of range are ignored.
  std::string spec;
  for (int index = 0; index < tessarin_n64_runtime_hotkey_count; ++index) {
    std::string entry = "0:0:0:-1";
    for (const auto &[at, text] : entries) {
      if (at == index) entry = text;
    }
    spec += (index == 0 ? "" : ",") + entry;
  }
  return spec;
}

// Lines come in a fixed order: rom, then controller and keymap for each of four controllers, then
// hotkeys, then slots; an empty rom or slot has no line, and every line ends with a plain "\n".
std::string config_text::text() const {
  std::string out;
  if (!rom.empty()) out += "rom=" + rom + "\n";
  for (int index = 0; index < 4; ++index) {
    out += "controller" + std::to_string(index + 1) + "=" + std::to_string(modes[index]) + "\n";
    out += "keymap" + std::to_string(index + 1) + "=" + keymaps[index] + "\n";
  }
  out += "hotkeys=" + hotkeys + "\n";
  for (int index = 0; index < 4; ++index) {
    if (!slots[index].empty()) out += "slot" + std::to_string(index + 1) + "=" + slots[index] + "\n";
  }
  return out;
}

// Turns each "\n" of text() into line_end, giving the bytes the program writes itself.
std::string config_text::written() const {
  const std::string lf = text();
  std::string out;
  for (char c : lf) out += c == '\n' ? std::string(line_end) : std::string(1, c);
  return out;
}

std::string config_value(const std::string &config, const std::string &key) {
  const std::string end_of_line = line_end;
  std::size_t start = 0;
  while (start < config.size()) {
    std::size_t end = config.find(end_of_line, start);
    if (end == std::string::npos) end = config.size();
    const std::string line = config.substr(start, end - start);
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
    start = end + end_of_line.size();
  }
  return "<none>";
}

}  // namespace menu_test
