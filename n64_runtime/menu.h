// The N64 setup menu: one 480 x 480 SDL window, drawn with filled rectangles
// and the bitmap font, driven by the keyboard. It picks the N64 ROM, the
// controller profiles and key maps, the Transfer Pak carts and the emulator
// hotkeys, and keeps them in n64_runtime.conf. The same drawing renders
// single screens into BMP files for the screenshot runs.
#pragma once

#include "n64_runtime/menu_state.h"

union SDL_Event;
struct SDL_Renderer;

inline constexpr int tessarin_n64_runtime_gui_exit_sdl_init = 30;
inline constexpr int tessarin_n64_runtime_gui_exit_window = 31;
inline constexpr int tessarin_n64_runtime_gui_exit_renderer = 32;
inline constexpr int tessarin_n64_runtime_gui_exit_screenshot = 33;
// The settings could not be saved when the menu closed.
inline constexpr int tessarin_n64_runtime_gui_exit_save = 34;

// Runs the menu, the screenshot run or the load test when argv has one of
// their shapes; false for every other shape (run mode). Call before anything
// else of the program.
bool tessarin_n64_runtime_gui_dispatch(int argc, char **argv, int *exit_code);

// The menu. With `screenshot_path` it draws the screen of `preset` (0 to 4)
// once into a hidden window and saves it there as a BMP, without touching
// the settings file. Returns 0, 30 to 33 when SDL set-up or the screenshot
// fails, or 34 when the settings could not be saved on leaving.
int tessarin_n64_runtime_gui_run(const char *program_path, const char *screenshot_path, int preset);

// Handles one event on the current screen, saving n64_runtime.conf (in the
// working directory) after every change; a save that fails is reported on
// standard error and in the status. True when it asks to quit.
bool tessarin_n64_runtime_gui_handle_event(tessarin_n64_runtime_gui_state *state, const SDL_Event *event);

// Opens every attached joystick not yet held, into the free handle slots.
void tessarin_n64_runtime_gui_open_joysticks(tessarin_n64_runtime_gui_state *state);
void tessarin_n64_runtime_gui_close_joysticks(tessarin_n64_runtime_gui_state *state);

// Left (-1) / Right (+1) on the main, controllers and Transfer Pak screens.
void tessarin_n64_runtime_gui_change_selected(tessarin_n64_runtime_gui_state *state, int direction);

// Draws the current screen in full, without presenting it.
void tessarin_n64_runtime_gui_draw(SDL_Renderer *renderer, const tessarin_n64_runtime_gui_state *state);
// Draws and presents.
void tessarin_n64_runtime_gui_draw_current(SDL_Renderer *renderer, const tessarin_n64_runtime_gui_state *state);
