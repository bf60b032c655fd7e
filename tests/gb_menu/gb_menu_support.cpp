#include "tests/gb_menu/gb_menu_support.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "gb_runtime/sdl_text.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/process.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace gbmenu_test {

std::string menu_program() { return test_env::program("tessarin_gb_runtime_menu"); }

workspace::workspace() {
  fs::create_directories(dir_.path("roms"));
  fs::create_directories(dir_.path("screenshot"));
}

void workspace::write_config(const std::string &text) const {
  fs::create_directories(dir_.path("config"));
  dir_.write("config/gb_runtime_keys.conf", text);
}

std::string workspace::config() const {
  if (!fs::exists(config_path())) return "<missing>";
  return read_text_file(config_path());
}

std::vector<std::string> workspace::environment() const {
  return {"GB_RUNTIME_PACKAGE_ROOT=" + dir_.root(), "TESSARIN_EMULATOR_GB_RUNTIME_LOG_ENABLED=0",
          "GB_RUNTIME_KEY_CONFIG=", "TESSARIN_EMULATOR_DISPLAY_SCALE="};
}

cwd_guard::cwd_guard(const std::string &path) {
  char buffer[4096];
  if (platform::cwd_get(buffer, sizeof buffer)) previous_ = buffer;
  platform::cwd_set(path.c_str());
}

cwd_guard::~cwd_guard() {
  if (!previous_.empty()) platform::cwd_set(previous_.c_str());
}

env_guard::env_guard(const char *name, const char *value) : name_(name) {
  if (const char *old = platform::environment_get(name)) {
    had_ = true;
    previous_ = old;
  }
  platform::environment_set(name, value);
}

env_guard::~env_guard() { platform::environment_set(name_.c_str(), had_ ? previous_.c_str() : nullptr); }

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
  const std::string raw = read_text_file(raw_path);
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

bool write_bmp(const std::string &path, int width, int height, rgb colour) {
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
    const int y = row == 0 ? 72 : 86 + 28 * row;
    const bool chosen = row == view.row;
    if (chosen) {
      layout.fill(14, y - 8, 452, 28, bar_colour);
      layout.text(24, y, ">", 2, highlight_colour);
    }
    layout.text(44, y, labels[row], 2, chosen ? highlight_colour : label_colour);
    layout.text(184, y, view.values[row], 2, value_colour, 278);
  }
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
  if (view.editing) {
    layout.text(318, 452, "EDITING TEXT", 1, highlight_colour, 140);
  } else {
    layout.text(318, 452, view.status, 1, dim_colour, 140);
  }
  return layout;
}

void capture_box(screen_layout *layout, const std::string &prompt) {
  layout->fill(42, 150, 396, 190, box_colour);
  layout->text(78, 184, "KEY CONFIG", 4, title_colour);
  layout->text(78, 254, prompt, 3, highlight_colour);
  layout->text(78, 310, "ESC CANCELS", 2, dim_colour);
}

screen_layout key_config_screen(int selected, const std::vector<std::vector<std::string>> &lines,
                                const std::string &status, const std::string &prompt) {
  static const char *labels[5] = {"SLOT 1 KEYS", "SLOT 2 KEYS", "UTIL KEYS", "RESET KEYS", "BACK"};
  screen_layout layout;
  layout.text(22, 20, "KEY CONFIG", 4, title_colour);
  layout.text(330, 26, "VER 1.1", 2, dim_colour);
  for (int entry = 0; entry < 5; ++entry) {
    const int b = 116 + 68 * entry;
    const bool chosen = entry == selected;
    if (chosen) {
      layout.fill(14, b - 48, 452, 62, bar_colour);
      layout.text(24, b - 40, ">", 2, highlight_colour);
    }
    layout.text(44, b - 40, labels[entry], 2, chosen ? highlight_colour : label_colour);
    const int offsets[3] = {-16, 0, 14};
    const auto &entry_lines = lines[static_cast<std::size_t>(entry)];
    for (std::size_t line = 0; line < entry_lines.size() && line < 3; ++line) {
      if (!entry_lines[line].empty()) layout.text(44, b + offsets[line], entry_lines[line], 1, value_colour, 410);
    }
  }
  if (!prompt.empty()) capture_box(&layout, prompt);
  layout.text(22, 432, "ENTER SELECT  ARROWS MOVE", 1, dim_colour);
  layout.text(252, 452, status, 1, dim_colour, 206);
  layout.text(22, 452, "ESC BACK", 1, dim_colour);
  return layout;
}

namespace {

// The two summary lines of a binding list text, split by hand.
void summary(const std::string &text, std::string *line1, std::string *line2) {
  std::vector<std::string> names;
  std::stringstream in(text);
  std::string piece;
  while (std::getline(in, piece, ',')) {
    if (piece.empty()) continue;
    piece.erase(0, piece.find_first_not_of(' '));
    names.push_back(piece);
  }
  names.resize(8);
  for (std::string &name : names) {
    if (name.empty()) name = "UNKNOWN";
  }
  *line1 = "RIGHT=[" + names[0] + "],LEFT=[" + names[1] + "],UP=[" + names[2] + "],DOWN=[" + names[3] + "]";
  *line2 = "A=[" + names[4] + "],B=[" + names[5] + "],SELECT=[" + names[6] + "],START=[" + names[7] + "]";
}

std::string or_unknown(const char *text) { return text[0] == '\0' ? "UNKNOWN" : text; }

}  // namespace

std::vector<std::vector<std::string>> key_config_lines(const tessarin_gb_runtime_menu_state &state) {
  std::vector<std::vector<std::string>> lines(5);
  std::string a, b;
  summary(state.slot1_keys_text, &a, &b);
  lines[0] = {a, b};
  summary(state.slot2_keys_text, &a, &b);
  lines[1] = {a, b};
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
    int f = std::min(416 / w, 294 / h);
    if (f == 0) f = 1;
    layout.fill((480 - w * f) / 2, (294 - h * f) / 2 + 88, w * f, h * f, colour);
  }
  layout.text(22, 398, std::to_string(index + 1) + "/" + std::to_string(count), 2, label_colour);
  layout.text(116, 402, name, 1, value_colour, 342);
  if (!message.empty()) layout.text(22, 424, message, 1, dim_colour, 436);
  if (box != 0) {
    const bool yes = box == 2;
    layout.fill(48, 160, 384, 150, box_colour);
    layout.outline(48, 160, 384, 150, unpack(highlight_colour));
    layout.text(90, 190, "DELETE FILE", 4, title_colour);
    layout.text(112, 254, yes ? "> YES" : "  YES", 3, yes ? value_colour : label_colour);
    layout.text(270, 254, yes ? "  NO" : "> NO", 3, yes ? label_colour : value_colour);
  }
  layout.text(22, 452, "ARROWS CHANGE   DEL DELETE   ENTER ESC MENU", 1, dim_colour);
  return layout;
}

image paint(const screen_layout &layout) {
  image out;
  SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, canvas, canvas, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return out;
  SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(surface);
  if (renderer == nullptr) {
    SDL_FreeSurface(surface);
    return out;
  }
  SDL_SetRenderDrawColor(renderer, background.r, background.g, background.b, 255);
  SDL_RenderClear(renderer);
  for (const layout_item &item : layout.items) {
    if (item.is_text) {
      const text_item &t = item.text;
      if (t.fit > 0) {
        tessarin_gb_runtime_sdl_draw_text_fit(renderer, t.x, t.y, t.text.c_str(), t.scale, t.colour, t.fit);
      } else {
        tessarin_gb_runtime_sdl_draw_text(renderer, t.x, t.y, t.text.c_str(), t.scale, t.colour);
      }
      continue;
    }
    const rect_item &r = item.rect;
    SDL_SetRenderDrawColor(renderer, r.colour.r, r.colour.g, r.colour.b, 255);
    const SDL_Rect rect{r.x, r.y, r.w, r.h};
    if (r.outline) {
      SDL_RenderDrawRect(renderer, &rect);
    } else {
      SDL_RenderFillRect(renderer, &rect);
    }
  }
  SDL_RenderPresent(renderer);
  out.width = canvas;
  out.height = canvas;
  out.format = "REFERENCE";
  out.pixels.resize(static_cast<std::size_t>(canvas) * canvas * 3);
  SDL_LockSurface(surface);
  for (int y = 0; y < canvas; ++y) {
    const auto *row = reinterpret_cast<const std::uint32_t *>(static_cast<const std::uint8_t *>(surface->pixels) +
                                                              static_cast<std::ptrdiff_t>(y) * surface->pitch);
    for (int x = 0; x < canvas; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * canvas + static_cast<std::size_t>(x)) * 3;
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
  const unsigned long base = 200 + (platform::process_current_id() * 7) % 500;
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
                     const std::vector<std::string> &environment) {
  if (!display_.ready()) {
    failure_ = "no private X server: " + display_.failure();
    return;
  }
  std::vector<std::string> env = space.environment();
  // The GL driver SDL loads leaves allocations without a library name at exit.
  env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
  env.push_back("DISPLAY=" + display_.name());
  env.emplace_back("SDL_VIDEODRIVER=x11");
  for (const std::string &entry : environment) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string &old) { return old.rfind(name, 0) == 0; });
    env.push_back(entry);
  }
  menu_ = std::make_unique<background_program>(menu_program(), arguments, env);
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
  ready_ = xdotool_errors_.empty() && wait_err("menu state: initialized", 1);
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
  const program_result run = run_program_bounded("/usr/bin/xdotool", arguments, {"DISPLAY=" + display_.name()}, 30000);
  if (!run.exited || run.exit_code != 0) xdotool_errors_.push_back("xdotool failed: " + describe_run(run));
}

void live_menu::keys(const std::vector<std::string> &names) {
  std::vector<std::string> arguments{"key", "--clearmodifiers", "--delay", "60"};
  arguments.insert(arguments.end(), names.begin(), names.end());
  xdotool(arguments);
}

void live_menu::type(const std::string &text) { xdotool({"type", "--delay", "15", text}); }

std::string live_menu::err() const { return menu_ ? menu_->err() : std::string(); }

bool live_menu::wait_err(const std::string &text, unsigned count, unsigned limit_ms) {
  const std::uint64_t end = platform::ticks_ms() + limit_ms;
  for (;;) {
    const std::string all = err();
    unsigned found = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++found;
    if (found >= count) return true;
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
    *difference = compare(screen, (display_width - canvas) / 2, (display_height - canvas) / 2, expected);
    if (difference->empty()) return true;
    if (platform::ticks_ms() >= end) return false;
    platform::sleep_ms(30);
  }
}

std::string live_menu::window_size() {
  const program_result run =
      run_program_bounded("/usr/bin/xdotool", {"getwindowgeometry", window_}, {"DISPLAY=" + display_.name()}, 20000);
  const std::size_t at = run.out.find("Geometry: ");
  if (at == std::string::npos) return "";
  std::string size = run.out.substr(at + 10);
  return size.substr(0, size.find('\n'));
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

std::string last_state_line(const std::string &err) {
  const std::size_t at = err.rfind("menu state: ");
  if (at == std::string::npos) return "";
  return err.substr(at, err.find('\n', at) - at);
}

}  // namespace gbmenu_test
