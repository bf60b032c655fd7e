/*
 * Runs the menu program from start to exit: it loads the settings and scans the ROM folder, then
 * either prints a command-line report or opens the SDL window and runs the frame loop. Each frame
 * polls events and sends each one to the keyboard or controller handler. Those handlers turn the
 * input into a button mask built from the slot1 bindings, and either move through the rows, answer
 * the quit box or edit a text row. After the events the loop applies a pending display-scale
 * change, draws the menu and waits. All of this works on one static menu state and an app record,
 * whose last_frame flag is what ends the loop.
 */
#include "gb_menu/menu_app.h"

#include "platform/c_numbers.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "gb_menu/key_config_menu.h"
#include "gb_menu/menu_config.h"
#include "gb_menu/menu_draw.h"
#include "gb_menu/menu_input.h"
#include "gb_menu/menu_paths.h"
#include "gb_menu/screenshot_viewer.h"
#include "gb_runtime/display_scale.h"
#include "gb_runtime/key_config.h"
#include "gb_runtime/log_util.h"
#include "gb_runtime/process_util.h"
#include "gb_runtime/string_util.h"
#include "platform/display.h"
#include "platform/environment.h"

namespace {

// Side of the square logical canvas in pixels; the window is always canvas times the whole scale
// factor on each side.
constexpr int canvas = TESSARIN_GB_RUNTIME_MENU_CANVAS;
constexpr int row_count = TESSARIN_GB_RUNTIME_MENU_ROW_COUNT;
constexpr std::uint32_t frame_delay_ms = 16;

// One bit per game button, at the same positions as the masks returned by the key_config lookups,
// so the two can be combined with OR and tested together.
constexpr std::uint8_t button_right = 1u << TESSARIN_GB_RUNTIME_KEY_RIGHT;
constexpr std::uint8_t button_left = 1u << TESSARIN_GB_RUNTIME_KEY_LEFT;
constexpr std::uint8_t button_up = 1u << TESSARIN_GB_RUNTIME_KEY_UP;
constexpr std::uint8_t button_down = 1u << TESSARIN_GB_RUNTIME_KEY_DOWN;
constexpr std::uint8_t button_a = 1u << TESSARIN_GB_RUNTIME_KEY_A;

// Flushes after every line so that each message is written out before the program's next step
// runs.
[[gnu::format(printf, 1, 2)]] void log_line(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fflush(stderr);
}

// The escape binding from the settings; callers also accept the Escape key itself, so a bad
// binding can never lock the user in.
bool escape_pressed(const tessarin_gb_runtime_menu_state *state, const SDL_Event *event) {
  return tessarin_gb_runtime_menu_escape_pressed(state->escape_key, event);
}

bool is_enter(std::int32_t key) { return key == SDLK_RETURN || key == SDLK_KP_ENTER; }

void close_quit_box(tessarin_gb_runtime_menu_state *state) { state->quit_confirm = false; }

void open_quit_box(tessarin_gb_runtime_menu_state *state) {
  state->quit_confirm = true;
  state->quit_yes = false;
}

// Acts on the first of UP, DOWN, LEFT, RIGHT, A in the browsing state.
void act_on_mask(tessarin_gb_runtime_menu_app *app, std::uint8_t mask, const char *source) {
  tessarin_gb_runtime_menu_state *state = app->state;
  char label[64];
  // Only the first matching bit acts, in this order; a mask holding both UP and A moves up and
  // does not activate.
  if ((mask & button_up) != 0) {
    // Adding row_count - 1 instead of subtracting 1 keeps the value non-negative before the
    // modulo, so row 0 wraps to the last row.
    state->row = (state->row + row_count - 1) % row_count;
    std::snprintf(label, sizeof(label), "after %s up", source);
    log_menu_state(state, label);
  } else if ((mask & button_down) != 0) {
    state->row = (state->row + 1) % row_count;
    std::snprintf(label, sizeof(label), "after %s down", source);
    log_menu_state(state, label);
  } else if ((mask & button_left) != 0) {
    // Left and Right change the value of the selected row rather than the row itself.
    tessarin_gb_runtime_menu_cycle_selected(state, -1);
    std::snprintf(label, sizeof(label), "after %s left", source);
    log_menu_state(state, label);
  } else if ((mask & button_right) != 0) {
    tessarin_gb_runtime_menu_cycle_selected(state, +1);
    std::snprintf(label, sizeof(label), "after %s right", source);
    log_menu_state(state, label);
  } else if ((mask & button_a) != 0) {
    // On the START row this can run a sub-screen's own loop, and it returns only when that screen
    // is left.
    activate_selected(state, app->renderer, app->window);
  }
}

// Returns true only when the quit box is answered YES; every other key returns false, whether or
// not it did anything.
bool handle_key_down(tessarin_gb_runtime_menu_app *app, const SDL_Event *event) {
  tessarin_gb_runtime_menu_state *state = app->state;
  const std::int32_t key = event->key.keysym.sym;
  // Auto-repeat events never reach the mask logic, so holding any other key acts only once.
  if (event->key.repeat != 0) {
    // Only the RTC offset steps on held keys; it spans 2881 values.
    if (!state->editing && !state->quit_confirm && state->row == TESSARIN_GB_RUNTIME_MENU_ROW_RTC_OFFSET &&
        (key == SDLK_RIGHT || key == SDLK_LEFT)) {
      tessarin_gb_runtime_menu_cycle_selected(state, key == SDLK_RIGHT ? +1 : -1);
    }
    return false;
  }
  const bool escape = escape_pressed(state, event) || key == SDLK_ESCAPE;
  // Enter, Left and Right are added on top of the bindings here, before the quit box check,
  // because the box answers to them. Up and Down arrows are added only further down, after the box
  // and the editing cases have returned.
  std::uint8_t mask = tessarin_gb_runtime_key_config_button_for_key(state->slot1_keys, key);
  if (is_enter(key)) {
    mask |= button_a;
  }
  if (key == SDLK_LEFT) {
    mask |= button_left;
  }
  if (key == SDLK_RIGHT) {
    mask |= button_right;
  }
  // While the box is open it takes every key: escape cancels it, left or right flips the answer,
  // and A answers it. The answer starts as NO each time the box opens.
  if (state->quit_confirm) {
    log_menu_button_action(state, mask, "keyboard quit confirm");
    if (escape) {
      log_line("menu quit: canceled by escape\n");
      close_quit_box(state);
    } else if (key == SDLK_LEFT || key == SDLK_RIGHT || (mask & (button_right | button_left)) != 0) {
      state->quit_yes = !state->quit_yes;
    } else if ((mask & button_a) != 0) {
      if (state->quit_yes) {
        log_line("menu quit: confirmed yes, exiting menu loop\n");
        return true;
      }
      log_line("menu quit: selected no, close confirm\n");
      close_quit_box(state);
    }
    return false;
  }
  // Escape is tested before the editing branch so that a text field cannot swallow it. It closes
  // the editor if one is open, and otherwise opens the quit box.
  if (escape) {
    if (state->editing) {
      log_line("menu edit: escape closes editing row=%u(%s)\n", static_cast<unsigned>(state->row),
               menu_row_name(state->row));
      state->editing = false;
      SDL_StopTextInput();
    } else {
      log_line("menu quit: open confirm by escape binding/key\n");
      open_quit_box(state);
    }
    return false;
  }
  // In editing, only Return and Backspace act here; typed characters arrive as SDL_TEXTINPUT
  // events, which the event dispatcher appends. All other keys, arrows included, are ignored.
  if (state->editing) {
    if (key == SDLK_RETURN) {
      state->editing = false;
      SDL_StopTextInput();
    } else if (key == SDLK_BACKSPACE) {
      char *text = tessarin_gb_runtime_menu_row_value(state, state->row);
      // The empty check keeps strlen - 1 from wrapping around on an empty string.
      if (text != nullptr && text[0] != '\0') {
        text[std::strlen(text) - 1] = '\0';
      }
    }
    return false;
  }
  // A row can be edited only if it has a text buffer; rows without one show a hint instead.
  if (key == SDLK_F2) {
    if (tessarin_gb_runtime_menu_row_value(state, state->row) != nullptr) {
      state->editing = true;
      SDL_StartTextInput();
    } else {
      tessarin_gb_runtime_menu_set_status(state, "F2 EDITS CART HOST PORT");
    }
    return false;
  }
  if (key == SDLK_DOWN) {
    mask |= button_down;
  }
  if (key == SDLK_UP) {
    mask |= button_up;
  }
  // Keys that map to no button are not logged.
  if (mask == 0) {
    return false;
  }
  log_menu_button_action(state, mask, "keyboard");
  act_on_mask(app, mask, "keyboard");
  return false;
}

// Same result rule as the keyboard handler. Controller input is ignored entirely while a text row
// is being edited.
bool handle_pad(tessarin_gb_runtime_menu_app *app, const SDL_Event *event) {
  tessarin_gb_runtime_menu_state *state = app->state;
  if (state->editing) {
    return false;
  }
  bool pressed = false;
  // pressed is set only for press events, so releases and idle axis motion are dropped below after
  // the escape check.
  const std::uint8_t mask = tessarin_gb_runtime_key_config_button_for_event(state->slot1_keys, event, &pressed);
  if (escape_pressed(state, event)) {
    if (state->quit_confirm) {
      log_line("menu quit: canceled by controller escape binding event=%s\n", sdl_event_name(event->type));
      close_quit_box(state);
    } else {
      log_line("menu quit: open confirm by controller escape binding event=%s\n", sdl_event_name(event->type));
      open_quit_box(state);
    }
    // The escape press is spent; it must not also pick an answer in the box.
    return false;
  }
  if (!pressed) {
    return false;
  }
  log_menu_button_action(state, mask, "controller/joystick");
  // With the box closed, the mask drives the same actions as the keyboard.
  if (!state->quit_confirm) {
    act_on_mask(app, mask, "controller");
    return false;
  }
  // In the box any left or right bit flips YES/NO; A answers; other buttons do nothing.
  if ((mask & (button_right | button_left)) != 0) {
    state->quit_yes = !state->quit_yes;
    log_menu_state(state, "after controller quit confirm toggle");
  } else if ((mask & button_a) != 0) {
    if (state->quit_yes) {
      log_line("menu quit: confirmed yes by controller, exiting menu loop\n");
      return true;
    }
    log_line("menu quit: selected no by controller, close confirm\n");
    close_quit_box(state);
  }
  return false;
}

// Shared by both command-line reports so that they list the bindings in the same order.
void print_key_lines(const tessarin_gb_runtime_menu_state *state, std::FILE *out) {
  std::fprintf(out, "  slot1 keys: %s\n", state->slot1_keys_text);
  std::fprintf(out, "  slot2 keys: %s\n", state->slot2_keys_text);
  std::fputs("  client keys: uses slot1 keys\n", out);
  std::fprintf(out, "  fast key: %s\n", state->fast_key_text);
  std::fprintf(out, "  screenshot key: %s\n", state->screenshot_key_text);
  std::fprintf(out, "  escape key: %s\n", state->escape_key_text);
  std::fprintf(out, "  turbo hold key: %s\n", state->turbo_hold_key_text);
  std::fprintf(out, "  reset key: %s\n", state->reset_key_text);
  std::fprintf(out, "  display scale: %u (0=auto)\n", state->scale);
}

}  // namespace

const char *menu_row_name(int row) { return tessarin_gb_runtime_menu_row_label(row); }

// Names only the event types this file logs; every other type prints as "SDL_EVENT".
const char *sdl_event_name(std::uint32_t type) {
  switch (type) {
    case SDL_QUIT:
      return "SDL_QUIT";
    case SDL_WINDOWEVENT:
      return "SDL_WINDOWEVENT";
    case SDL_KEYDOWN:
      return "SDL_KEYDOWN";
    case SDL_KEYUP:
      return "SDL_KEYUP";
    case SDL_TEXTINPUT:
      return "SDL_TEXTINPUT";
    case SDL_JOYAXISMOTION:
      return "SDL_JOYAXISMOTION";
    case SDL_JOYBUTTONDOWN:
      return "SDL_JOYBUTTONDOWN";
    case SDL_JOYBUTTONUP:
      return "SDL_JOYBUTTONUP";
    case SDL_JOYDEVICEADDED:
      return "SDL_JOYDEVICEADDED";
    case SDL_CONTROLLERAXISMOTION:
      return "SDL_CONTROLLERAXISMOTION";
    case SDL_CONTROLLERBUTTONDOWN:
      return "SDL_CONTROLLERBUTTONDOWN";
    case SDL_CONTROLLERBUTTONUP:
      return "SDL_CONTROLLERBUTTONUP";
    case SDL_CONTROLLERDEVICEADDED:
      return "SDL_CONTROLLERDEVICEADDED";
    default:
      return "SDL_EVENT";
  }
}

const char *menu_window_event_name(std::uint8_t id) {
  static constexpr const char *names[] = {"OTHER",     "SHOWN",     "HIDDEN",   "EXPOSED", "MOVED",
                                          "RESIZED",   "SIZE_CHANGED", "MINIMIZED", "MAXIMIZED", "RESTORED",
                                          "ENTER",     "LEAVE",     "FOCUS_GAINED", "FOCUS_LOST", "CLOSE"};
  // The array is indexed by SDL's window event id, so its order must follow that enumeration; ids
  // past the end read as "OTHER".
  return id < sizeof(names) / sizeof(names[0]) ? names[id] : "OTHER";
}

// One line with every user-visible field, written after each change so that the log can replay the
// session; a null label prints as empty.
void log_menu_state(const tessarin_gb_runtime_menu_state *state, const char *label) {
  log_line("menu state: %s row=%u(%s) mode=%s editing=%d quit_confirm=%d quit_yes=%d slot1='%s' slot2='%s' "
           "speed=x%u scale=%u host='%s' port='%s' discover=%s client_cart=%s status='%s'\n",
           label != nullptr ? label : "", static_cast<unsigned>(state->row), menu_row_name(state->row),
           tessarin_gb_runtime_menu_mode_name(state->mode), state->editing ? 1 : 0, state->quit_confirm ? 1 : 0,
           state->quit_yes ? 1 : 0, state->slot1, state->slot2, state->speed, state->scale, state->host, state->port,
           state->discover ? "AUTOMATIC" : "MANUAL", state->client_cart ? "UPLOAD SLOT1" : "RECEIVE ONLY",
           state->status);
}

void log_menu_button_action(const tessarin_gb_runtime_menu_state *state, std::uint8_t mask, const char *source) {
  log_line("menu input: source=%s row=%u(%s) mode=%s button_mask=0x%02X editing=%d quit_confirm=%d quit_yes=%d\n",
           source != nullptr ? source : "", static_cast<unsigned>(state->row), menu_row_name(state->row),
           tessarin_gb_runtime_menu_mode_name(state->mode), static_cast<unsigned>(mask), state->editing ? 1 : 0,
           state->quit_confirm ? 1 : 0, state->quit_yes ? 1 : 0);
}

// Only argv[1] is examined. "--smoke-draw-ms 500" gives smoke_draw with *smoke_ms = 500. A missing
// value, or one that reads as 0, falls through to run and leaves *smoke_ms untouched.
tessarin_gb_runtime_menu_command tessarin_gb_runtime_menu_parse_command_line(int argc, char **argv,
                                                                             std::uint32_t *smoke_ms) {
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) {
    return tessarin_gb_runtime_menu_command::run;
  }
  const char *first = argv[1];
  if (std::strcmp(first, "--help") == 0) {
    return tessarin_gb_runtime_menu_command::help;
  }
  if (std::strcmp(first, "--smoke-save-key-config") == 0) {
    return tessarin_gb_runtime_menu_command::smoke_save;
  }
  if (std::strcmp(first, "--smoke-test") == 0) {
    return tessarin_gb_runtime_menu_command::smoke_test;
  }
  if (std::strcmp(first, "--smoke-draw-ms") == 0 && argc >= 3 && argv[2] != nullptr) {
    const std::uint32_t value = platform::strtoul32(argv[2], nullptr);
    if (value != 0) {
      if (smoke_ms != nullptr) {
        *smoke_ms = value;
      }
      return tessarin_gb_runtime_menu_command::smoke_draw;
    }
  }
  return tessarin_gb_runtime_menu_command::run;
}

// The order matters: the settings file overrides the initial values, and the key texts are built
// from the bindings it loaded.
void tessarin_gb_runtime_menu_startup(tessarin_gb_runtime_menu_state *state, const char *host) {
  tessarin_gb_runtime_menu_state_init(state, host);
  tessarin_gb_runtime_menu_load_config_file(state);
  tessarin_gb_runtime_menu_refresh_key_descriptions(state);
  static constexpr const char *suffixes[] = {".gb", ".gbc"};
  // "roms" is relative to the working directory, which main sets to the package root before it
  // calls this.
  tessarin_gb_runtime_choice_list_scan_dir_for_suffixes(&state->roms, "roms", suffixes, 2);
  tessarin_gb_runtime_choice_list_sort(&state->roms);
  // With no ROMs, SLOT1 gets a fixed placeholder name. Otherwise a saved SLOT1 that is no longer
  // in the folder is replaced by the first name after sorting.
  if (state->roms.count == 0) {
    (void)tessarin_gb_runtime_copy_text(state->slot1, sizeof(state->slot1), "slot1.gbc");
    tessarin_gb_runtime_menu_set_status(state, "NO ROMS FOUND IN ROMS/");
  } else if (!tessarin_gb_runtime_menu_rom_file_exists_in_roms(state->slot1)) {
    (void)tessarin_gb_runtime_copy_text(state->slot1, sizeof(state->slot1), state->roms.entries[0]);
  }
  // When the scan stopped early, say with 200 listed and 50 left out, the status reads "FIRST 200
  // OF 250 ROMS LISTED".
  if (state->roms.left_out > 0) {
    char text[64];
    std::snprintf(text, sizeof(text), "FIRST %u OF %u ROMS LISTED", state->roms.count,
                  state->roms.count + state->roms.left_out);
    tessarin_gb_runtime_menu_set_status(state, text);
  }
  // SLOT2 always starts empty, whatever the settings file held.
  state->slot2[0] = '\0';
  log_menu_state(state, "initialized");
}

// Prints to out only; the exit code is 1 when the ROM list is empty.
int tessarin_gb_runtime_menu_smoke_report(const tessarin_gb_runtime_menu_state *state, std::FILE *out) {
  std::fputs("Brisel GBC menu smoke test\n", out);
  std::fprintf(out, "  version: %s\n", "1.1");
  std::fprintf(out, "  key config file: %s\n", tessarin_gb_runtime_menu_config_path());
  std::fprintf(out, "  rom candidates: %u\n", state->roms.count);
  std::fputs("  save policy: server-authoritative session files\n", out);
  std::fprintf(out, "  slot1 cart filename: %s\n", state->slot1);
  std::fprintf(out, "  slot2 cart filename: %s\n", state->slot2);
  std::fprintf(out, "  mode: %s\n", tessarin_gb_runtime_menu_mode_name(state->mode));
  std::fprintf(out, "  host: %s\n", state->host);
  std::fprintf(out, "  port: %s\n", state->port);
  std::fprintf(out, "  discover: %s\n", state->discover ? "automatic" : "manual");
  std::fprintf(out, "  client slot2 paths: %s\n", state->client_cart ? "on" : "off");
  std::fprintf(out, "  speed: x%u (self only)\n", state->speed);
  std::fprintf(out, "  rtc offset minutes: %+d (self only)\n", state->rtc_offset_minutes);
  print_key_lines(state, out);
  std::fflush(out);
  return state->roms.count == 0 ? 1 : 0;
}

int tessarin_gb_runtime_menu_smoke_save(const tessarin_gb_runtime_menu_state *state, std::FILE *out, std::FILE *err) {
  // The save runs first, so a failed write prints nothing to out.
  if (tessarin_gb_runtime_menu_save_config_file(state) != 0) {
    std::fprintf(err, "failed to write key config: %s\n", tessarin_gb_runtime_menu_config_path());
    std::fflush(err);
    return 1;
  }
  std::fputs("TESSARIN EMULATOR GB Runtime key config smoke save\n", out);
  std::fprintf(out, "  key config file: %s\n", tessarin_gb_runtime_menu_config_path());
  print_key_lines(state, out);
  std::fflush(out);
  return 0;
}

// Rows other than START step their value forward, just as RIGHT does. On START the
// screenshot-viewer and key-config modes run their screens and then reset the status; the other
// modes only set a status message.
void activate_selected(tessarin_gb_runtime_menu_state *state, SDL_Renderer *renderer, SDL_Window *window) {
  log_menu_state(state, "activate selected");
  if (state->row != TESSARIN_GB_RUNTIME_MENU_ROW_START) {
    log_line("menu action: activate non-start row, cycle selected row=%u(%s)\n", static_cast<unsigned>(state->row),
             menu_row_name(state->row));
    tessarin_gb_runtime_menu_cycle_selected(state, +1);
    log_menu_state(state, "after non-start activate cycle");
    return;
  }
  if (state->mode == TESSARIN_GB_RUNTIME_MENU_MODE_SCREENSHOT_VIEW) {
    log_line("menu action: open screenshot viewer\n");
    tessarin_gb_runtime_screenshot_viewer_run(renderer, window, state->slot1_keys, state->escape_key);
    tessarin_gb_runtime_menu_set_ready(state);
    return;
  }
  if (state->mode == TESSARIN_GB_RUNTIME_MENU_MODE_KEY_CONFIG) {
    log_line("menu action: open key config\n");
    tessarin_gb_runtime_key_config_menu_run(renderer, window, state);
    tessarin_gb_runtime_menu_set_ready(state);
    return;
  }
  tessarin_gb_runtime_menu_set_status(state, "START FROM TESSARIN CLIENT");
  log_menu_state(state, "standalone launch rejected");
}

// If the display cannot be asked, width and height stay at the canvas size, so the automatic fit
// comes out as 1.
int resolve_menu_display_scale(SDL_Window *window, std::uint32_t scale) {
  int width = canvas;
  int height = canvas;
  bool bounds_known = false;
  const int display = window != nullptr ? SDL_GetWindowDisplayIndex(window) : 0;
  SDL_Rect bounds{};
  if (display >= 0 && SDL_GetDisplayUsableBounds(display, &bounds) == 0) {
    width = bounds.w;
    height = bounds.h;
    bounds_known = true;
  }
  // The largest whole factor whose window fits the usable area, 1 to 6.
  const auto fit = static_cast<int>(tessarin_display_scale_resolve(0, width, height, canvas, canvas));
  // 0 (automatic) and any value outside 1 to 6 both give the fitted factor.
  if (scale < 1 || scale > 6) {
    return fit;
  }
  // A fixed scale magnifies the canvas as a 100 % display shows it: on a
  // display that scales programs by its DPI it grows with that scale,
  // rounded to a whole factor so that integer scaling keeps every font cell
  // square. It is held to the display as well, so that the window keeps its
  // title, footer and status on the screen; with the display unknown it is
  // taken as it is.
  SDL_Rect whole{};
  // The DPI is measured at the centre of the display the window is on; if that display's bounds
  // cannot be read, it is measured at point (0, 0).
  const platform::display_metrics metrics =
      SDL_GetDisplayBounds(display >= 0 ? display : 0, &whole) == 0
          ? platform::display_metrics_at(whole.x + whole.w / 2, whole.y + whole.h / 2)
          : platform::display_metrics_at(0, 0);
  // Rounds scale * dpi / 96 to the nearest whole number: scale 2 at 120 DPI gives (240 + 48) / 96
  // = 3, and at 96 DPI it stays 2. The max keeps it at least 1.
  const int fixed = std::max(1, static_cast<int>((static_cast<long long>(scale) * metrics.dpi + 48) / 96));
  // The fitted factor caps the fixed one only when the usable bounds were read.
  return bounds_known && fit < fixed ? fit : fixed;
}

// The environment variable is written on every call, before the early return, so it always matches
// the setting even when the window size does not change.
void apply_menu_display_scale(SDL_Window *window, tessarin_gb_runtime_menu_state *state, int *current_scale) {
  char text[16];
  tessarin_display_scale_format(state->scale, text, sizeof(text));
  (void)platform::environment_set(TESSARIN_GB_RUNTIME_MENU_SCALE_VARIABLE, text);
  const int scale = resolve_menu_display_scale(window, state->scale);
  // A null current_scale, or an unchanged factor, leaves the window alone, so no resize or
  // recentre happens.
  if (current_scale == nullptr || scale == *current_scale) {
    return;
  }
  if (window != nullptr) {
    // Resizing keeps the old top-left, so the window is recentred on its own display afterwards;
    // an unknown display falls back to display 0.
    SDL_SetWindowSize(window, canvas * scale, canvas * scale);
    int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0) {
      display = 0;
    }
    SDL_SetWindowPosition(window, static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display)),
                          static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display)));
  }
  *current_scale = scale;
}

// Dispatches by event type. Window and device events are logged, and device changes are also
// passed to key_config.
bool tessarin_gb_runtime_menu_handle_event(tessarin_gb_runtime_menu_app *app, const SDL_Event *event) {
  tessarin_gb_runtime_menu_state *state = app->state;
  const std::uint32_t type = event->type;
  bool stop = false;
  if (type == SDL_QUIT) {
    log_line("menu event: %s received, exiting menu loop\n", "SDL_QUIT");
    stop = true;
  } else if (type == SDL_WINDOWEVENT) {
    log_line("menu event: %s %s window=%u data1=%d data2=%d\n", "SDL_WINDOWEVENT",
             menu_window_event_name(event->window.event), static_cast<unsigned>(event->window.windowID),
             static_cast<int>(event->window.data1), static_cast<int>(event->window.data2));
  } else if (type == SDL_JOYDEVICEADDED || type == SDL_JOYDEVICEREMOVED || type == SDL_CONTROLLERDEVICEADDED ||
             type == SDL_CONTROLLERDEVICEREMOVED) {
    log_line("menu event: %s device changed\n", sdl_event_name(type));
    tessarin_gb_runtime_key_config_handle_device_event(event);
  } else if (type == SDL_TEXTINPUT) {
    // Typed text is appended only while a row is being edited, and only up to that row's buffer
    // capacity.
    if (state->editing) {
      char *text = tessarin_gb_runtime_menu_row_value(state, state->row);
      if (text != nullptr) {
        tessarin_gb_runtime_menu_append_text(text, tessarin_gb_runtime_menu_row_value_capacity(state->row),
                                             event->text.text);
      }
    }
  } else if (type == SDL_KEYDOWN) {
    stop = handle_key_down(app, event);
  } else if (tessarin_gb_runtime_menu_is_pad_event(type)) {
    stop = handle_pad(app, event);
  }
  // Setting last_frame lets the loop draw this frame and then exit.
  if (stop) {
    app->last_frame = true;
  }
  return stop;
}

// Runs once per frame after all events, so several scale changes within one frame lead to one save
// and one resize.
void tessarin_gb_runtime_menu_apply_scale_change(tessarin_gb_runtime_menu_app *app) {
  tessarin_gb_runtime_menu_state *state = app->state;
  if (!state->scale_changed) {
    return;
  }
  tessarin_gb_runtime_menu_set_save_status(state, tessarin_gb_runtime_menu_save_config_file(state),
                                           "DISPLAY SCALE SAVED", "DISPLAY SCALE SAVE FAILED");
  apply_menu_display_scale(app->window, state, &app->window_scale);
  state->scale_changed = false;
}

// The working directory is changed before anything else so that the log, the settings file and
// "roms" all resolve under the package root.
int tessarin_gb_runtime_menu_main(int argc, char **argv) {
  (void)tessarin_gb_runtime_chdir_to_package_root();
  tessarin_gb_runtime_log_redirect_stdio("menu");

  // One state for the whole run; too large for a comfortable stack frame.
  static tessarin_gb_runtime_menu_state state;
  // Start-up comes before parsing, so the smoke reports show the settings that were loaded from
  // the file.
  tessarin_gb_runtime_menu_startup(&state, nullptr);

  std::uint32_t smoke_ms = 0;
  switch (tessarin_gb_runtime_menu_parse_command_line(argc, argv, &smoke_ms)) {
    case tessarin_gb_runtime_menu_command::help:
      std::printf("Usage: %s [--smoke-test] [--smoke-save-key-config] [--smoke-draw-ms N]\n",
                  argc > 0 && argv[0] != nullptr ? argv[0] : "tessarin_gb_runtime_menu");
      std::puts("TESSARIN EMULATOR GB Runtime diagnostics menu. Gameplay starts through Tessarin Client.");
      std::fflush(stdout);
      return 0;
    case tessarin_gb_runtime_menu_command::smoke_test:
      return tessarin_gb_runtime_menu_smoke_report(&state, stdout);
    case tessarin_gb_runtime_menu_command::smoke_save:
      return tessarin_gb_runtime_menu_smoke_save(&state, stdout, stderr);
    case tessarin_gb_runtime_menu_command::smoke_draw:
    case tessarin_gb_runtime_menu_command::run:
      break;
  }

  // "0" selects nearest-neighbour scaling, which keeps the pixel font sharp when it is magnified.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
    log_line("SDL_Init failed: %s\n", SDL_GetError());
    return 1;
  }
  const int opened = tessarin_gb_runtime_key_config_open_game_controllers();
  if (opened > 0) {
    std::printf("  game controllers: %d\n", opened);
    std::fflush(stdout);
  }
  // No window exists yet, so this first factor is measured against display 0.
  int window_scale = resolve_menu_display_scale(nullptr, state.scale);
  SDL_Window *window = SDL_CreateWindow(TESSARIN_GB_RUNTIME_MENU_WINDOW_TITLE, SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, canvas * window_scale, canvas * window_scale,
                                        SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window == nullptr) {
    log_line("SDL_CreateWindow failed: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  SDL_RaiseWindow(window);
  (void)SDL_SetWindowInputFocus(window);
  // The dummy video driver has no native window: a GPU renderer there (a
  // Direct3D device handed no window) can draw nowhere and reads back black.
  const char *video = SDL_GetCurrentVideoDriver();
  // With the dummy driver the accelerated renderer is skipped and the software one is used
  // directly.
  const bool windowless = video != nullptr && std::strcmp(video, "dummy") == 0;
  SDL_Renderer *renderer =
      windowless ? nullptr : SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer == nullptr) {
    // Any failure of the accelerated renderer falls back to the software renderer before giving
    // up.
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (renderer == nullptr) {
    log_line("SDL_CreateRenderer failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 1;
  }
  // Drawing always targets the canvas size. Integer scaling keeps every logical pixel a whole
  // block of window pixels.
  if (SDL_RenderSetLogicalSize(renderer, canvas, canvas) != 0) {
    log_line("SDL_RenderSetLogicalSize failed: %s\n", SDL_GetError());
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 1;
  }
  (void)SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
  // Measured again now that the window exists, because it may have opened on a display other than
  // display 0; window_scale is updated if the factor changed.
  apply_menu_display_scale(window, &state, &window_scale);

  tessarin_gb_runtime_menu_app app{&state, window, renderer, window_scale, false};
  for (;;) {
    SDL_Event event;
    // Breaking here leaves any later events queued. The frame is still drawn, and the loop then
    // ends on last_frame.
    while (SDL_PollEvent(&event) != 0) {
      if (tessarin_gb_runtime_menu_handle_event(&app, &event)) {
        break;
      }
    }
    tessarin_gb_runtime_menu_apply_scale_change(&app);
    tessarin_gb_runtime_menu_draw(renderer, &state);
    // In smoke_draw mode exactly one frame is drawn, held for the requested time, and then the
    // program exits.
    if (smoke_ms != 0) {
      SDL_Delay(smoke_ms);
      break;
    }
    // A fixed delay of about 16 ms a frame, in addition to any vsync wait inside the renderer.
    SDL_Delay(frame_delay_ms);
    if (app.last_frame) {
      break;
    }
  }

  log_menu_state(&state, "menu loop exited");
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  log_line("menu exit: normal return without launching runtime\n");
  return 0;
}
