// The key config screen: rebinding the two slots and the utility keys by
// pressing them one after another, or resetting all to the defaults.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "gb_menu/menu_state.h"

// Runs the screen's own loop until the user leaves (BACK, Escape, the
// escape binding or the window's quit event).
void tessarin_gb_runtime_key_config_menu_run(SDL_Renderer *renderer, SDL_Window *window,
                                             tessarin_gb_runtime_menu_state *state);

// Opening and closing as the loop does them: `*saved_row` keeps `row`.
void tessarin_gb_runtime_key_config_menu_open(tessarin_gb_runtime_menu_state *state, int *selected,
                                              std::int32_t *saved_row);
void tessarin_gb_runtime_key_config_menu_close(tessarin_gb_runtime_menu_state *state, std::int32_t saved_row);

// One event of the screen's loop; false when it asks to leave.
bool tessarin_gb_runtime_key_config_menu_handle_event(tessarin_gb_runtime_menu_state *state, int *selected,
                                                      const SDL_Event *event);

// Starts the capture of the entry stored in `row` (0, 1 or 2).
void start_selected_config(tessarin_gb_runtime_menu_state *state);
// Offers one code to the capture under way.
void handle_key_config_press(tessarin_gb_runtime_menu_state *state, std::int32_t code);
// Takes the captured bindings, saves, and ends the capture.
void finish_key_config(tessarin_gb_runtime_menu_state *state);
// All seven bindings back to the defaults, saved.
void reset_key_config_defaults(tessarin_gb_runtime_menu_state *state);
