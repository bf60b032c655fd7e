// Screens of the setup menu. Coordinates are window pixels; text colours are
// 0xAABBGGRR words, rectangles red, green, blue.
#include <SDL.h>

#include <cstdint>
#include <cstdio>

#include "n64_runtime/menu.h"
#include "n64_runtime/text.h"

namespace {

constexpr std::uint32_t title_colour = 0xffdceeee;
constexpr std::uint32_t label_colour = 0xffc4b4a0;
constexpr std::uint32_t selected_colour = 0xff7ea256;
constexpr std::uint32_t value_colour = 0xffeeeeee;
constexpr std::uint32_t hint_colour = 0xff827a70;

// Rectangle colours in component order; fill always draws them with alpha 255.
struct rgb {
  Uint8 r, g, b;
};
constexpr rgb background = {20, 24, 28};
constexpr rgb bar_fill = {38, 72, 62};
constexpr rgb separator = {45, 52, 58};

// Rows of the capture and emulator keys screens shown at once.
constexpr int window_rows = 8;

// Sets the draw colour on every call, so the renderer keeps the colour of the last fill.
void fill(SDL_Renderer *renderer, int x, int y, int w, int h, rgb colour) {
  SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, 255);
  const SDL_Rect rect{x, y, w, h};
  SDL_RenderFillRect(renderer, &rect);
}

void title(SDL_Renderer *renderer, const char *text) {
  tessarin_n64_runtime_gui_draw_text(renderer, 22, 20, text, 3, title_colour);
}

// The bar runs from x 14 to 466 of the 480-pixel window; the ">" marker sits at x 24, ahead of
// labels drawn at x 42 or 44.
void selection_bar(SDL_Renderer *renderer, int top, int height, int text_y, int scale) {
  fill(renderer, 14, top, 452, height, bar_fill);
  tessarin_n64_runtime_gui_draw_text(renderer, 24, text_y, ">", scale, selected_colour);
}

// Only the first line is fitted to 436 pixels, because it can carry the status text, whose length
// varies.
void bottom_lines(SDL_Renderer *renderer, const char *first, const char *second, const char *third) {
  tessarin_n64_runtime_gui_draw_text_fit(renderer, 22, 402, first, 1, hint_colour, 436);
  tessarin_n64_runtime_gui_draw_text(renderer, 22, 438, second, 1, hint_colour);
  tessarin_n64_runtime_gui_draw_text(renderer, 22, 456, third, 1, hint_colour);
}

std::uint32_t label_colour_of(bool selected) { return selected ? selected_colour : label_colour; }

// Rows sit at y 88, 148, 208 and 268; a selected row gets a 34-pixel bar starting 10 pixels above
// its text. The title is fitted to 330 pixels so it ends before the version text at x 366.
void draw_main(SDL_Renderer *renderer, const tessarin_n64_runtime_gui_state *state) {
  tessarin_n64_runtime_gui_draw_text_fit(renderer, 22, 20, "N64 RUNTIME", 3, title_colour, 330);
  tessarin_n64_runtime_gui_draw_text(renderer, 366, 26, "VER1.0", 1, hint_colour);
  const char *const labels[tessarin_n64_runtime_gui_main_rows] = {"N64 CART", "CONTROLLERS", "TRANSFER PAK",
                                                                  "EMULATOR KEYS"};
  const char *const values[tessarin_n64_runtime_gui_main_rows] = {
      tessarin_n64_runtime_gui_rom_name(state), "P1-P4 SETUP", "LOCAL SLOT1-4", "STOP / SHOT / PAUSE..."};
  for (int row = 0; row < tessarin_n64_runtime_gui_main_rows; ++row) {
    const int y = 88 + 60 * row;
    const bool selected = row == state->row;
    if (selected) {
      selection_bar(renderer, y - 10, 34, y, 2);
    }
    tessarin_n64_runtime_gui_draw_text(renderer, 44, y, labels[row], 2, label_colour_of(selected));
    tessarin_n64_runtime_gui_draw_text_fit(renderer, 210, y, values[row], 2, value_colour, 252);
  }
  fill(renderer, 22, 385, 436, 2, separator);
  bottom_lines(renderer, state->status, "ENTER SELECT  ARROWS CHANGE", "ESC QUIT");
}

// The controllers and the Transfer Pak screens: four rows and BACK.
void draw_list(SDL_Renderer *renderer, const tessarin_n64_runtime_gui_state *state) {
  // One function serves both screens; the screen picks the title, the row labels, the values and
  // the hint.
  const bool controllers = state->screen == tessarin_n64_runtime_gui_screen_controllers;
  title(renderer, controllers ? "CONTROLLERS" : "TRANSFER PAK");
  for (int row = 0; row < tessarin_n64_runtime_gui_list_rows; ++row) {
    // Rows are 52 pixels apart with text 10 below the row top; for example, row 1 has its top at
    // 134 and its text at 144.
    const int top = 82 + 52 * row;
    const int y = top + 10;
    const bool selected = row == state->row;
    if (selected) {
      selection_bar(renderer, top, 34, y, 2);
    }
    char label[32];
    const char *value = "PRESS A";
    // The last row is BACK and keeps the "PRESS A" value.
    if (row == tessarin_n64_runtime_gui_list_rows - 1) {
      std::snprintf(label, sizeof(label), "BACK");
    } else if (controllers) {
      std::snprintf(label, sizeof(label), "CONTROLLER %d", row + 1);
      // Any mode other than custom is shown as AUTO.
      value = state->controller_modes[row] == tessarin_n64_runtime_gui_mode_custom ? "CUSTOM" : "AUTO";
    } else {
      std::snprintf(label, sizeof(label), "SLOT %d", row + 1);
      // The slot value goes in as stored, index plus one, with 0 for an empty slot.
      value = tessarin_n64_runtime_cart_name(&state->cart_catalog, state->slot_carts[row]);
    }
    tessarin_n64_runtime_gui_draw_text(renderer, 44, y, label, 2, label_colour_of(selected));
    tessarin_n64_runtime_gui_draw_text_fit(renderer, 230, y, value, 2, value_colour, 232);
  }
  const char *hint = controllers ? "ENTER CONFIG / LEFT RIGHT PROFILE" : "LEFT RIGHT SELECTS GB CART";
  // After a failed save the status replaces the hint so that the error stays visible.
  bottom_lines(renderer, state->save_failed ? state->status : hint, "ENTER SELECT  ARROWS MOVE", "ESC BACK");
}

// Up to eight rows of a longer list, scrolled so that `selected` is the
// last one once it is past the eighth.
struct scroll_window {
  int first;
  int end;
};

// With eight rows shown: selected 3 gives first 0; selected 10 gives first 3 and end 11, so rows 3
// to 10 are shown with the selected row last. end is capped at rows, so a list of 18 with selected
// 17 shows rows 10 to 17.
scroll_window window_over(int selected, int rows) {
  const int first = selected < window_rows - 1 ? 0 : selected - (window_rows - 1);
  const int end = first + window_rows < rows ? first + window_rows : rows;
  return {first, end};
}

// k is the position inside the window, 0 to 7, giving y from 72 to 345, which stays above the
// bottom lines at 402. Labels are fitted to 158 pixels and end at x 200, before the values at x
// 214.
void draw_window_row(SDL_Renderer *renderer, int k, bool selected, const char *label, const char *value) {
  const int y = 72 + 39 * k;
  if (selected) {
    selection_bar(renderer, y - 7, 29, y, 1);
  }
  tessarin_n64_runtime_gui_draw_text_fit(renderer, 42, y, label, 1, label_colour_of(selected), 158);
  tessarin_n64_runtime_gui_draw_text_fit(renderer, 214, y, value, 1, value_colour, 250);
}

void draw_capture(SDL_Renderer *renderer, const tessarin_n64_runtime_gui_state *state) {
  char text[48];
  // capture_controller is 0-based and is shown counting from 1.
  std::snprintf(text, sizeof(text), "CONTROLLER %d CONFIG", state->capture_controller + 1);
  title(renderer, text);
  // The window follows capture_step so that the binding being captured stays on screen.
  const scroll_window window = window_over(state->capture_step, tessarin_n64_runtime_keymap_binding_count);
  for (int i = window.first; i < window.end; ++i) {
    char name[64];
    tessarin_n64_runtime_binding_name(&state->capture_map.bindings[i], name, sizeof(name));
    draw_window_row(renderer, i - window.first, i == state->capture_step, tessarin_n64_runtime_key_binding_labels[i],
                    name);
  }
  bottom_lines(renderer, state->capture_waiting ? "RELEASE INPUT" : "PRESS PHYSICAL KEY / JOY-CON INPUT",
               "18 INPUTS ARE CAPTURED IN ORDER", "ESC CANCEL");
}

void draw_hotkeys(SDL_Renderer *renderer, const tessarin_n64_runtime_gui_state *state) {
  title(renderer, "EMULATOR KEYS");
  const scroll_window window = window_over(state->row, tessarin_n64_runtime_gui_hotkey_rows);
  for (int i = window.first; i < window.end; ++i) {
    char name[64];
    const char *label = "BACK";
    const char *value = "PRESS A";
    // Rows past the last hotkey are the BACK row.
    if (i < tessarin_n64_runtime_hotkey_count) {
      tessarin_n64_runtime_hotkey_name(&state->hotkeys.hotkeys[i], name, sizeof(name));
      label = tessarin_n64_runtime_hotkey_labels[i];
      value = name;
    }
    draw_window_row(renderer, i - window.first, i == state->row, label, value);
  }
  // The later checks override this: waiting for a release comes first, then an armed capture, then
  // a failed save's status, then the default hint.
  const char *first = state->save_failed ? state->status : "ENTER SET / DELETE UNDEFINE";
  if (state->hotkey_waiting) {
    first = "RELEASE INPUT";
  } else if (state->hotkey_armed) {
    first = "PRESS PHYSICAL KEY / JOY-CON INPUT";
  }
  bottom_lines(renderer, first, "DEFAULT: ALL UNDEFINED", "ESC BACK");
}

}  // namespace

void tessarin_n64_runtime_gui_draw(SDL_Renderer *renderer, const tessarin_n64_runtime_gui_state *state) {
  // A null renderer or state draws nothing.
  if (renderer == nullptr || state == nullptr) {
    return;
  }
  SDL_SetRenderDrawColor(renderer, background.r, background.g, background.b, 255);
  // Clearing first keeps nothing of the previous screen; any screen value not listed below is
  // drawn as the main screen.
  SDL_RenderClear(renderer);
  switch (state->screen) {
    case tessarin_n64_runtime_gui_screen_controllers:
    case tessarin_n64_runtime_gui_screen_transfer:
      draw_list(renderer, state);
      break;
    case tessarin_n64_runtime_gui_screen_capture:
      draw_capture(renderer, state);
      break;
    case tessarin_n64_runtime_gui_screen_hotkeys:
      draw_hotkeys(renderer, state);
      break;
    default:
      draw_main(renderer, state);
      break;
  }
}

void tessarin_n64_runtime_gui_draw_current(SDL_Renderer *renderer, const tessarin_n64_runtime_gui_state *state) {
  tessarin_n64_runtime_gui_draw(renderer, state);
  SDL_RenderPresent(renderer);
}
