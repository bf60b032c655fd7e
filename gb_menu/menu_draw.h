// Drawing of the main menu and the key config screen on the 480 x 480
// logical canvas.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "gb_menu/menu_state.h"

inline constexpr std::uint32_t TESSARIN_GB_RUNTIME_MENU_TITLE_COLOUR = 0xFFDCEEEEu;
inline constexpr std::uint32_t TESSARIN_GB_RUNTIME_MENU_DIM_COLOUR = 0xFF827A70u;
inline constexpr std::uint32_t TESSARIN_GB_RUNTIME_MENU_HIGHLIGHT_COLOUR = 0xFF7EA256u;
inline constexpr std::uint32_t TESSARIN_GB_RUNTIME_MENU_LABEL_COLOUR = 0xFFC4B4A0u;
inline constexpr std::uint32_t TESSARIN_GB_RUNTIME_MENU_VALUE_COLOUR = 0xFFEEEEEEu;

// One complete main-menu frame, presented.
void tessarin_gb_runtime_menu_draw(SDL_Renderer *renderer, const tessarin_gb_runtime_menu_state *state);

// One complete key config frame with entry `selected` (0 to 4), presented.
void tessarin_gb_runtime_menu_draw_key_config_menu(SDL_Renderer *renderer, const tessarin_gb_runtime_menu_state *state,
                                                   int selected);

// The capture box, drawn only while a capture is under way.
void draw_key_config_capture_overlay(SDL_Renderer *renderer, const tessarin_gb_runtime_menu_state *state);

// The key config prompt of the current capture step ("PRESS A", "PRESS FAST").
void key_config_capture_prompt(const tessarin_gb_runtime_menu_state *state, char *out, std::size_t size);

// Splits a binding list text into the two summary lines (192 bytes each):
// directions, then A, B, SELECT, START; a missing name reads "UNKNOWN".
void format_slot_key_summary(const char *keys_text, char *line1, char *line2);

void tessarin_gb_runtime_app_draw_text(SDL_Renderer *renderer, int x, int y, const char *text, int scale,
                                       std::uint32_t colour);
void tessarin_gb_runtime_app_draw_text_fit(SDL_Renderer *renderer, int x, int y, const char *text, int scale,
                                           std::uint32_t colour, int max_width);
