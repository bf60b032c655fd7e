#include "tests/n64_menu/menu_support.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "n64_runtime/text.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/process.h"
#include "tests/support/test_env.h"
#include "tests/transfer_pak/gb_fixture.h"

namespace fs = std::filesystem;

namespace menu_test {

std::string menu_program() { return test_env::program("tessarin_n64_runtime_frontend"); }

// ---- working folder -------------------------------------------------------

workspace::workspace() {
  fs::create_directories(dir_.path("roms"));
  fs::create_directories(dir_.path("gbroot/roms"));
}

void workspace::add_n64_rom(const std::string &name) const {
  dir_.write("roms/" + name, std::string("\x80\x37\x12\x40", 4) + gb_fixture::pattern(4096, 7));
}

std::string workspace::add_cart(const std::string &name, bool second_root) const {
  static unsigned seed = 1;
  // MBC3 with RAM and battery, 8 KiB of RAM.
  const std::string bytes = gb_fixture::rom(0x13, 0x02, 0x8000, ++seed);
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
  if (listing == nullptr) return listed;
  while (const char *entry = platform::dir_next(listing)) {
    std::string name = entry;
    if (name.size() < 4) continue;
    std::string ending = name.substr(name.size() - 4);
    std::transform(ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ending == ".z64" || ending == ".n64" || ending == ".v64") listed.push_back("roms/" + name);
  }
  platform::dir_close(listing);
  return listed;
}

void workspace::write_config(const std::string &text) const { dir_.write("n64_runtime.conf", text); }

std::string workspace::config() const { return gb_fixture::read(dir_.path("n64_runtime.conf")); }

bool workspace::config_exists() const { return fs::exists(dir_.path("n64_runtime.conf")); }

std::vector<std::string> workspace::environment() const { return {"GB_RUNTIME_ROOT=" + dir_.path("gbroot")}; }

std::vector<std::string> workspace::x_environment() const {
  std::vector<std::string> env = environment();
  env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
  return env;
}

cwd_guard::cwd_guard(const std::string &path) {
  char buffer[4096];
  if (platform::cwd_get(buffer, sizeof buffer)) previous_ = buffer;
  platform::cwd_set(path.c_str());
}

cwd_guard::~cwd_guard() {
  if (!previous_.empty()) platform::cwd_set(previous_.c_str());
}

// ---- images ----------------------------------------------------------------

std::string to_string(const rgb &colour) {
  return "(" + std::to_string(colour.r) + "," + std::to_string(colour.g) + "," + std::to_string(colour.b) + ")";
}

rgb unpack(std::uint32_t colour) {
  return {static_cast<std::uint8_t>(colour & 0xff), static_cast<std::uint8_t>((colour >> 8) & 0xff),
          static_cast<std::uint8_t>((colour >> 16) & 0xff)};
}

rgb image::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {};
  const std::size_t at =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

namespace {

bool run_reader(const std::vector<std::string> &arguments, const std::string &raw_path, image *out,
                std::string *error) {
  const std::string script = test_env::source_dir() + "/tests/n64_menu/read_image.py";
  std::vector<std::string> all{script};
  all.insert(all.end(), arguments.begin(), arguments.end());
  all.push_back(raw_path);
  const program_result run = run_program_bounded("/usr/bin/python3", all, {}, 60000);
  if (!run.exited || run.exit_code != 0) {
    *error = "image reader failed: " + describe_run(run);
    return false;
  }
  const std::string raw = gb_fixture::read(raw_path);
  const std::size_t end = raw.find('\n');
  if (end == std::string::npos) {
    *error = "image reader wrote no header";
    return false;
  }
  std::istringstream header(raw.substr(0, end));
  header >> out->width >> out->height >> out->format;
  const std::size_t size = static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height) * 3;
  if (raw.size() - end - 1 != size) {
    *error = "image reader wrote " + std::to_string(raw.size() - end - 1) + " pixel bytes";
    return false;
  }
  out->pixels.assign(raw.begin() + static_cast<std::ptrdiff_t>(end + 1), raw.end());
  return true;
}

}  // namespace

bool decode_image(const std::string &path, image *out, std::string *error) {
  scratch_dir scratch;
  return run_reader({path}, scratch.path("image.rgb"), out, error);
}

bool grab_display(const std::string &display, image *out, std::string *error) {
  scratch_dir scratch;
  return run_reader({"--grab", display}, scratch.path("screen.rgb"), out, error);
}

std::string compare(const image &actual, int ox, int oy, const image &expected) {
  if (actual.width < ox + expected.width || actual.height < oy + expected.height) {
    return "image is " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + ", expected " +
           std::to_string(expected.width) + "x" + std::to_string(expected.height) + " at (" + std::to_string(ox) + "," +
           std::to_string(oy) + ")";
  }
  int count = 0;
  int x0 = expected.width, y0 = expected.height, x1 = -1, y1 = -1;
  std::ostringstream first;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const rgb want = expected.at(x, y);
      const rgb got = actual.at(ox + x, oy + y);
      if (want == got) continue;
      if (count < 8)
        first << "  (" << x << "," << y << ") is " << to_string(got) << ", expected " << to_string(want) << "\n";
      ++count;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  if (count == 0) return "";
  std::ostringstream text;
  text << count << " pixels differ inside (" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << "):\n" << first.str();
  return text.str();
}

int count_colour(const image &picture, rgb colour, int x0, int y0, int x1, int y1) {
  int count = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, picture.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, picture.width); ++x) {
      if (picture.at(x, y) == colour) ++count;
    }
  }
  return count;
}

// ---- reference screens -----------------------------------------------------

namespace {

constexpr int bar_x = 14;
constexpr int bar_width = 452;

void bottom_lines(screen_layout *layout, const std::string &first, const std::string &second,
                  const std::string &third) {
  layout->texts.push_back({22, 402, first, 1, hint_colour, 436});
  layout->texts.push_back({22, 438, second, 1, hint_colour, 0});
  layout->texts.push_back({22, 456, third, 1, hint_colour, 0});
}

// The 8-row window of the capture and emulator keys screens.
void window_rows(screen_layout *layout, int selected, int count, const std::vector<std::string> &labels,
                 const std::vector<std::string> &values) {
  const int first = selected < 7 ? 0 : selected - 7;
  for (int index = first; index < count && index <= first + 7; ++index) {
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

screen_layout list_screen(int screen, int row, const std::vector<std::string> &values) {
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
  bottom_lines(&layout, controllers ? "ENTER CONFIG / LEFT RIGHT PROFILE" : "LEFT RIGHT SELECTS GB CART",
               "ENTER SELECT  ARROWS MOVE", "ESC BACK");
  return layout;
}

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

screen_layout hotkeys_screen(int row, const tessarin_n64_runtime_hotkeys &set, bool armed, bool waiting) {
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
  window_rows(&layout, row, tessarin_n64_runtime_hotkey_count + 1, labels, values);
  bottom_lines(
      &layout,
      waiting ? "RELEASE INPUT" : (armed ? "PRESS PHYSICAL KEY / JOY-CON INPUT" : "ENTER SET / DELETE UNDEFINE"),
      "DEFAULT: ALL UNDEFINED", "ESC BACK");
  return layout;
}

image paint(const screen_layout &layout) {
  image out;
  SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, window_size, window_size, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return out;
  SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(surface);
  if (renderer == nullptr) {
    SDL_FreeSurface(surface);
    return out;
  }
  SDL_SetRenderDrawColor(renderer, background.r, background.g, background.b, 255);
  SDL_RenderClear(renderer);
  for (const rect_item &item : layout.rects) {
    SDL_SetRenderDrawColor(renderer, item.colour.r, item.colour.g, item.colour.b, 255);
    const SDL_Rect rect{item.x, item.y, item.w, item.h};
    SDL_RenderFillRect(renderer, &rect);
  }
  for (const text_item &item : layout.texts) {
    if (item.fit > 0) {
      tessarin_n64_runtime_gui_draw_text_fit(renderer, item.x, item.y, item.text.c_str(), item.scale, item.colour,
                                             item.fit);
    } else {
      tessarin_n64_runtime_gui_draw_text(renderer, item.x, item.y, item.text.c_str(), item.scale, item.colour);
    }
  }
  SDL_RenderPresent(renderer);
  out.width = window_size;
  out.height = window_size;
  out.format = "REFERENCE";
  out.pixels.resize(static_cast<std::size_t>(window_size) * window_size * 3);
  SDL_LockSurface(surface);
  for (int y = 0; y < window_size; ++y) {
    const auto *row = reinterpret_cast<const std::uint32_t *>(static_cast<const std::uint8_t *>(surface->pixels) +
                                                              static_cast<std::ptrdiff_t>(y) * surface->pitch);
    for (int x = 0; x < window_size; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * window_size + static_cast<std::size_t>(x)) * 3;
      out.pixels[at] = static_cast<std::uint8_t>(row[x] >> 16);
      out.pixels[at + 1] = static_cast<std::uint8_t>(row[x] >> 8);
      out.pixels[at + 2] = static_cast<std::uint8_t>(row[x]);
    }
  }
  SDL_UnlockSurface(surface);
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
  return out;
}

// ---- a live menu on a private X server -------------------------------------

private_display::private_display() {
  const unsigned long base = 300 + platform::process_current_id() % 400;
  for (unsigned long number = base; number < base + 40 && !ready_; ++number) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
    name_ = ":" + std::to_string(number);
    server_ = std::make_unique<background_program>(
        "/usr/bin/Xvfb",
        std::vector<std::string>{name_, "-screen", "0",
                                 std::to_string(display_width) + "x" + std::to_string(display_height) + "x24",
                                 "-nolisten", "tcp"});
    if (!server_->started()) {
      failure_ = "Xvfb did not start";
      return;
    }
    // A server that lost the race for this number says so and ends.
    const std::uint64_t end = platform::ticks_ms() + 10000;
    bool lost = false;
    while (platform::ticks_ms() < end && !ready_ && !lost) {
      platform::sleep_ms(50);
      lost = server_->err().find("Fatal server error") != std::string::npos;
      ready_ = !lost && fs::exists(socket);
    }
    if (ready_) {
      platform::sleep_ms(100);
      ready_ = server_->err().find("Fatal server error") == std::string::npos;
    }
    if (!ready_) {
      failure_ = "Xvfb " + name_ + ": " + describe_run(server_->finish(3000));
      server_.reset();
    }
  }
}

private_display::~private_display() {
  if (server_) {
    server_->terminate();
    server_->finish(5000);
  }
}

std::string missing_tools() {
  std::string missing;
  for (const char *tool : {"/usr/bin/xdotool", "/usr/bin/Xvfb", "/usr/bin/python3"}) {
    if (!fs::exists(tool)) missing += std::string(tool) + " ";
  }
  if (missing.empty()) {
    const program_result run = run_program_bounded(
        "/usr/bin/python3", {"-c", "from PIL import ImageGrab, features; assert features.check('xcb')"}, {}, 60000);
    if (!run.exited || run.exit_code != 0) missing += "python3-pil with X grabbing ";
  }
  return missing;
}

live_menu::live_menu(const workspace &space, const std::vector<std::string> &arguments,
                     const std::vector<std::string> &environment)
    : space_(space) {
  if (!display_.ready()) {
    failure_ = "no private X server: " + display_.failure();
    return;
  }
  std::vector<std::string> env = space.x_environment();
  env.push_back("DISPLAY=" + display_.name());
  for (const std::string &entry : environment) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string &old) { return old.rfind(name, 0) == 0; });
    env.push_back(entry);
  }
  {
    cwd_guard in_workspace(space.dir().root());
    menu_ = std::make_unique<background_program>(menu_program(), arguments, env);
  }
  if (!menu_->started()) {
    failure_ = "menu did not start";
    return;
  }
  const program_result search =
      run_program_bounded("/usr/bin/xdotool", {"search", "--sync", "--onlyvisible", "--name", window_title},
                          {"DISPLAY=" + display_.name()}, wait_limit_ms);
  std::istringstream ids(search.out);
  ids >> window_;
  if (window_.empty()) {
    failure_ = "no menu window: " + describe_run(search);
    return;
  }
  xdotool({"windowfocus", "--sync", window_});
  ready_ = xdotool_errors_.empty();
  if (!ready_) failure_ = "could not focus the window";
}

live_menu::~live_menu() {
  if (menu_) menu_->finish(0);
}

std::string live_menu::failure() const {
  std::string text = failure_;
  for (const std::string &error : xdotool_errors_) text += "\n" + error;
  if (menu_) text += "\nmenu so far:\n--- out ---\n" + menu_->out() + "\n--- err ---\n" + menu_->err();
  return text;
}

void live_menu::xdotool(const std::vector<std::string> &arguments) {
  const program_result run = run_program_bounded("/usr/bin/xdotool", arguments, {"DISPLAY=" + display_.name()}, 20000);
  if (!run.exited || run.exit_code != 0) xdotool_errors_.push_back("xdotool failed: " + describe_run(run));
}

void live_menu::keys(const std::vector<std::string> &names) {
  std::vector<std::string> arguments{"key", "--clearmodifiers", "--delay", "40"};
  arguments.insert(arguments.end(), names.begin(), names.end());
  xdotool(arguments);
}

void live_menu::key_down(const std::string &name) { xdotool({"keydown", name}); }

void live_menu::key_up(const std::string &name) { xdotool({"keyup", name}); }

bool live_menu::wait_config(const std::function<bool(const std::string &)> &test, std::string *last,
                            unsigned limit_ms) {
  const std::uint64_t end = platform::ticks_ms() + limit_ms;
  for (;;) {
    *last = space_.config();
    if (test(*last)) return true;
    if (platform::ticks_ms() >= end) return false;
    platform::sleep_ms(20);
  }
}

bool live_menu::wait_screen(const image &expected, std::string *difference, unsigned limit_ms) {
  const std::uint64_t end = platform::ticks_ms() + limit_ms;
  for (;;) {
    image screen;
    std::string error;
    if (!grab_display(display_.name(), &screen, &error)) {
      *difference = error;
      return false;
    }
    *difference = compare(screen, (display_width - window_size) / 2, (display_height - window_size) / 2, expected);
    if (difference->empty()) return true;
    if (platform::ticks_ms() >= end) return false;
    platform::sleep_ms(30);
  }
}

program_result live_menu::terminate() {
  if (!menu_) return {};
  menu_->terminate();
  return menu_->finish(wait_limit_ms);
}

program_result live_menu::finish(unsigned limit_ms) {
  if (!menu_) return {};
  return menu_->finish(limit_ms);
}

// ---- configuration text ----------------------------------------------------

std::string hotkeys_spec(const std::vector<std::pair<int, std::string>> &entries) {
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

std::string config_value(const std::string &config, const std::string &key) {
  std::istringstream lines(config);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return "<none>";
}

}  // namespace menu_test
