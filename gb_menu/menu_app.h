// The menu program: start-up, command line and reports, the window, the
// frame loop with its keyboard and controller rules, and the log lines.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdio>

#include "gb_menu/menu_state.h"

inline constexpr int TESSARIN_GB_RUNTIME_MENU_CANVAS = 480;
inline constexpr const char *TESSARIN_GB_RUNTIME_MENU_WINDOW_TITLE = "TESSARIN EMULATOR - GB Runtime";
inline constexpr const char *TESSARIN_GB_RUNTIME_MENU_SCALE_VARIABLE = "TESSARIN_EMULATOR_DISPLAY_SCALE";

enum class tessarin_gb_runtime_menu_command { run, help, smoke_test, smoke_save, smoke_draw };

// Reads the first argument (and N of "--smoke-draw-ms N"); anything else runs
// the menu. `smoke_ms` is set for smoke_draw only.
tessarin_gb_runtime_menu_command tessarin_gb_runtime_menu_parse_command_line(int argc, char **argv,
                                                                             std::uint32_t *smoke_ms);

// Start-up steps after the run log: initial values (`host` null detects it),
// settings file, key texts, ROM scan, SLOT1/SLOT2 choice, "initialized" log.
void tessarin_gb_runtime_menu_startup(tessarin_gb_runtime_menu_state *state, const char *host);

// The "--smoke-test" report; the exit code (1 without ROMs).
int tessarin_gb_runtime_menu_smoke_report(const tessarin_gb_runtime_menu_state *state, std::FILE *out);
// The "--smoke-save-key-config" save and report; the exit code.
int tessarin_gb_runtime_menu_smoke_save(const tessarin_gb_runtime_menu_state *state, std::FILE *out,
                                        std::FILE *err);

// The running program's window and loop state.
struct tessarin_gb_runtime_menu_app {
  tessarin_gb_runtime_menu_state *state;
  SDL_Window *window;      // may be null (tests)
  SDL_Renderer *renderer;  // may be null (tests); sub-screens need it
  int window_scale;
  bool last_frame;
};

// One event by the menu's rules; true once the program must stop (this
// frame is then the last and later queued events are not handled).
bool tessarin_gb_runtime_menu_handle_event(tessarin_gb_runtime_menu_app *app, const SDL_Event *event);

// Saves and applies a changed display scale, once per frame.
void tessarin_gb_runtime_menu_apply_scale_change(tessarin_gb_runtime_menu_app *app);

// The whole program; the exit code.
int tessarin_gb_runtime_menu_main(int argc, char **argv);

void activate_selected(tessarin_gb_runtime_menu_state *state, SDL_Renderer *renderer, SDL_Window *window);
// The window's scale, 1 to 6, for the DISPLAY SCALE setting: automatic (0)
// is the largest factor that fits the usable area of the window's display
// (display 0 without a window; 1 when it cannot be asked); a fixed scale
// is held to that factor too.
int resolve_menu_display_scale(SDL_Window *window, std::uint32_t scale);
void apply_menu_display_scale(SDL_Window *window, tessarin_gb_runtime_menu_state *state, int *current_scale);
void log_menu_state(const tessarin_gb_runtime_menu_state *state, const char *label);
void log_menu_button_action(const tessarin_gb_runtime_menu_state *state, std::uint8_t mask, const char *source);
const char *menu_row_name(int row);
const char *sdl_event_name(std::uint32_t type);
// "SHOWN" ... "CLOSE" for SDL window event ids 1 to 14, "OTHER" otherwise.
const char *menu_window_event_name(std::uint8_t id);
