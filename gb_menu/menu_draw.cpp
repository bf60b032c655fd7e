/*
 * Draws the main menu and the key config screen with SDL. Each call clears the target, draws every
 * part and presents one finished frame. Both screens only read the menu state. The capture overlay
 * and the quit box are drawn after the rows, so they sit on top. All text goes through the text
 * and text_fit helpers to the shared SDL text drawer; text_fit keeps a string within a pixel
 * width. The key config screen shows the *_text fields, which are rebuilt from the key codes
 * elsewhere.
 */
#include "gb_menu/menu_draw.h"

#include <cstdio>
#include <cstring>

#include "gb_runtime/display_scale.h"
#include "gb_runtime/sdl_text.h"
#include "gb_runtime/string_util.h"

namespace {

constexpr std::uint32_t title_colour = TESSARIN_GB_RUNTIME_MENU_TITLE_COLOUR;
constexpr std::uint32_t dim_colour = TESSARIN_GB_RUNTIME_MENU_DIM_COLOUR;
constexpr std::uint32_t highlight_colour = TESSARIN_GB_RUNTIME_MENU_HIGHLIGHT_COLOUR;
constexpr std::uint32_t label_colour = TESSARIN_GB_RUNTIME_MENU_LABEL_COLOUR;
constexpr std::uint32_t value_colour = TESSARIN_GB_RUNTIME_MENU_VALUE_COLOUR;

// format_slot_key_summary writes up to this many bytes into each line, so callers pass buffers at
// least this long.
constexpr std::size_t summary_size = 192;

void clear_background(SDL_Renderer *renderer) {
  SDL_SetRenderDrawColor(renderer, 20, 24, 28, 255);
  SDL_RenderClear(renderer);
}

void fill(SDL_Renderer *renderer, int x, int y, int w, int h, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
  const SDL_Rect rect{x, y, w, h};
  SDL_SetRenderDrawColor(renderer, r, g, b, a);
  SDL_RenderFillRect(renderer, &rect);
}

void fill_selection_bar(SDL_Renderer *renderer, int x, int y, int w, int h) { fill(renderer, x, y, w, h, 38, 72, 62, 255); }

void fill_box(SDL_Renderer *renderer, int x, int y, int w, int h) { fill(renderer, x, y, w, h, 8, 12, 16, 235); }

void text(SDL_Renderer *renderer, int x, int y, const char *t, int scale, std::uint32_t colour) {
  tessarin_gb_runtime_app_draw_text(renderer, x, y, t, scale, colour);
}

void text_fit(SDL_Renderer *renderer, int x, int y, const char *t, int scale, std::uint32_t colour, int width) {
  tessarin_gb_runtime_app_draw_text_fit(renderer, x, y, t, scale, colour, width);
}

// The prompt names of a slot capture, in capture order.
constexpr const char *capture_names[8] = {"A", "B", "SELECT", "START", "RIGHT", "LEFT", "UP", "DOWN"};

// Null and empty both read UNKNOWN, so an unnamed key shows a word instead of empty brackets.
const char *or_unknown(const char *t) { return (t == nullptr || t[0] == '\0') ? "UNKNOWN" : t; }

}  // namespace

void tessarin_gb_runtime_app_draw_text(SDL_Renderer *renderer, int x, int y, const char *t, int scale,
                                       std::uint32_t colour) {
  tessarin_gb_runtime_sdl_draw_text(renderer, x, y, t, scale, colour);
}

void tessarin_gb_runtime_app_draw_text_fit(SDL_Renderer *renderer, int x, int y, const char *t, int scale,
                                           std::uint32_t colour, int max_width) {
  tessarin_gb_runtime_sdl_draw_text_fit(renderer, x, y, t, scale, colour, max_width);
}

// Utility steps 0 to 3 have their own prompts, and any other step reads PRESS RESET. A slot
// capture names the button of its step; a step outside 0 to 7 gives "PRESS ".
void key_config_capture_prompt(const tessarin_gb_runtime_menu_state *state, char *out, std::size_t size) {
  if (out == nullptr || size == 0) {
    return;
  }
  if (state->capture_target == TESSARIN_GB_RUNTIME_MENU_CAPTURE_UTILITY) {
    static constexpr const char *utility_prompts[] = {"PRESS FAST", "PRESS SHOT", "PRESS QUIT", "PRESS TURBO"};
    const std::int32_t step = state->capture_step;
    const char *prompt = (step >= 0 && step < 4) ? utility_prompts[step] : "PRESS RESET";
    (void)tessarin_gb_runtime_copy_text(out, size, prompt);
    return;
  }
  const std::int32_t step = state->capture_step;
  const char *name = (step >= 0 && step < 8) ? capture_names[step] : "";
  // snprintf cuts the prompt to size, so a small buffer still ends in a terminator.
  std::snprintf(out, size, "PRESS %s", name);
}

void draw_key_config_capture_overlay(SDL_Renderer *renderer, const tessarin_gb_runtime_menu_state *state) {
  if (state->capture_target == TESSARIN_GB_RUNTIME_MENU_CAPTURE_NONE) {
    return;
  }
  // The box covers whatever was drawn before it, so both screens call this after their rows.
  fill_box(renderer, 42, 150, 396, 190);
  text(renderer, 78, 184, "KEY CONFIG", 4, title_colour);
  char prompt[64];
  key_config_capture_prompt(state, prompt, sizeof(prompt));
  text(renderer, 78, 254, prompt, 3, highlight_colour);
  // A slot capture is cancelled by Escape; the utility keys take it as a key.
  const bool utility = state->capture_target == TESSARIN_GB_RUNTIME_MENU_CAPTURE_UTILITY;
  text(renderer, 78, 310, utility ? "ESC IS TAKEN AS A KEY" : "ESC CANCELS", 2, dim_colour);
}

// The first four names fill RIGHT, LEFT, UP, DOWN and the next four A, B, SELECT, START. Extra
// names are dropped, and missing ones read UNKNOWN. Example: "Right, Left" gives
// RIGHT=[Right],LEFT=[Left],UP=[UNKNOWN],DOWN=[UNKNOWN].
void format_slot_key_summary(const char *keys_text, char *line1, char *line2) {
  char names[8][64] = {};
  // keys_text is cut to 255 bytes by the copy, and each name to 63 bytes.
  char buffer[256];
  (void)tessarin_gb_runtime_copy_text(buffer, sizeof(buffer), keys_text != nullptr ? keys_text : "");
  // Split the way strtok_r does: runs of ',' separate, empty fields vanish.
  int count = 0;
  char *cursor = buffer;
  while (count < 8) {
    while (*cursor == ',') {
      ++cursor;
    }
    if (*cursor == '\0') {
      break;
    }
    char *end = std::strchr(cursor, ',');
    if (end != nullptr) {
      *end = '\0';
    }
    const char *piece = cursor;
    // Only leading spaces are skipped; a trailing space stays in the name and shows inside the
    // brackets.
    while (*piece == ' ') {
      ++piece;
    }
    (void)tessarin_gb_runtime_copy_text(names[count], sizeof(names[count]), piece);
    ++count;
    // The last field has no ',' after it, so the loop ends here instead of stepping past the
    // terminator.
    if (end == nullptr) {
      break;
    }
    cursor = end + 1;
  }
  // Lines longer than the summary are cut on purpose; only a formatting
  // error leaves a line empty.
  if (std::snprintf(line1, summary_size, "RIGHT=[%s],LEFT=[%s],UP=[%s],DOWN=[%s]", or_unknown(names[0]),
                    or_unknown(names[1]), or_unknown(names[2]), or_unknown(names[3])) < 0) {
    line1[0] = '\0';
  }
  if (std::snprintf(line2, summary_size, "A=[%s],B=[%s],SELECT=[%s],START=[%s]", or_unknown(names[4]),
                    or_unknown(names[5]), or_unknown(names[6]), or_unknown(names[7])) < 0) {
    line2[0] = '\0';
  }
}

void tessarin_gb_runtime_menu_draw(SDL_Renderer *renderer, const tessarin_gb_runtime_menu_state *state) {
  clear_background(renderer);
  text(renderer, 22, 20, "BRISEL GBC", 4, title_colour);
  text(renderer, 330, 26, "VER 1.1", 2, dim_colour);

  const bool self = state->mode == TESSARIN_GB_RUNTIME_MENU_MODE_SELF;
  char speed_text[16];
  // The speed is printed as an unsigned number with an x in front, e.g. "x2".
  std::snprintf(speed_text, sizeof(speed_text), "x%u", state->speed);
  char rtc_text[32];
  tessarin_gb_runtime_menu_format_rtc_offset(state->rtc_offset_minutes, rtc_text, sizeof(rtc_text));
  char scale_text[16];
  tessarin_display_scale_format(state->scale, scale_text, sizeof(scale_text));
  // One value per row, in the order of row_labels in menu_state.cpp. A row that does not apply
  // outside SELF mode reads SELF ONLY, and an empty SLOT2 reads <CLIENT UPLOAD>.
  const char *values[TESSARIN_GB_RUNTIME_MENU_ROW_COUNT] = {
      "PRESS A",
      state->slot1,
      state->slot2[0] != '\0' ? state->slot2 : "<CLIENT UPLOAD>",
      tessarin_gb_runtime_menu_mode_name(state->mode),
      self ? speed_text : "SELF ONLY",
      state->discover ? "AUTOMATIC" : "MANUAL",
      state->host,
      state->port,
      state->client_cart ? "UPLOAD SLOT1" : "RECEIVE ONLY",
      self ? rtc_text : "SELF ONLY",
      scale_text,
  };

  for (int r = 0; r < TESSARIN_GB_RUNTIME_MENU_ROW_COUNT; ++r) {
    // Row 0 sits alone at 72, and row r from 1 on is at 86 + 28r: row 1 at 114, row 10 at 366.
    // This leaves a wider gap after START.
    const int y = r == 0 ? 72 : 86 + 28 * r;
    std::uint32_t colour = label_colour;
    if (r == state->row) {
      fill_selection_bar(renderer, 14, y - 8, 452, 28);
      text(renderer, 24, y, ">", 2, highlight_colour);
      colour = highlight_colour;
    }
    const char *label = tessarin_gb_runtime_menu_row_label(r);
    text(renderer, 44, y, label, 2, colour);
    // The value column starts at 184, 8 pixels after the cells of CLIENT
    // CART; a longer label (DISPLAY SCALE) keeps the same gap and pushes its
    // value right. The right edge stays at 462.
    const int label_end = 44 + 12 * static_cast<int>(std::strlen(label));
    // Cells are 12 pixels wide at scale 2. DISPLAY SCALE has 13 letters and ends at 44 + 156 =
    // 200, so its value starts at 208 with 254 pixels to fit.
    const int value_x = label_end + 8 > 184 ? label_end + 8 : 184;
    text_fit(renderer, value_x, y, values[r], 2, value_colour, 462 - value_x);
  }

  draw_key_config_capture_overlay(renderer, state);

  // The quit box is drawn after the capture overlay, so it covers that overlay if both are set.
  if (state->quit_confirm) {
    fill_box(renderer, 42, 154, 396, 170);
    text(renderer, 78, 190, "QUIT BRISEL GBC?", 3, title_colour);
    if (state->quit_yes) {
      text(renderer, 112, 254, "> YES", 3, highlight_colour);
      text(renderer, 274, 254, "  NO", 3, label_colour);
    } else {
      text(renderer, 112, 254, "  YES", 3, label_colour);
      text(renderer, 274, 254, "> NO", 3, highlight_colour);
    }
    text(renderer, 78, 302, "A ENTER SELECT", 1, value_colour);
  }

  text(renderer, 22, 432, "ENTER SELECT  ARROWS MOVE CHANGE", 1, dim_colour);
  text(renderer, 22, 452, "F2 EDIT   ESC QUIT", 1, dim_colour);
  // The key config screen's status column: 34 characters, so that every
  // status (a save failure too) fits whole.
  if (state->editing) {
    // While a text row is edited, this marker replaces the status text.
    text_fit(renderer, 252, 452, "EDITING TEXT", 1, highlight_colour, 206);
  } else {
    text_fit(renderer, 252, 452, state->status, 1, dim_colour, 206);
  }
  SDL_RenderPresent(renderer);
}

// A selected value outside 0 to 4 highlights no entry.
void tessarin_gb_runtime_menu_draw_key_config_menu(SDL_Renderer *renderer, const tessarin_gb_runtime_menu_state *state,
                                                   int selected) {
  clear_background(renderer);
  text(renderer, 22, 20, "KEY CONFIG", 4, title_colour);
  text(renderer, 330, 26, "VER 1.1", 2, dim_colour);

  char slot1_line1[summary_size];
  char slot1_line2[summary_size];
  char slot2_line1[summary_size];
  char slot2_line2[summary_size];
  format_slot_key_summary(state->slot1_keys_text, slot1_line1, slot1_line2);
  format_slot_key_summary(state->slot2_keys_text, slot2_line1, slot2_line2);
  char fast_line[summary_size];
  char escape_line[summary_size];
  char reset_line[summary_size];
  // The five utility keys share three lines, each cut by snprintf to summary_size bytes.
  std::snprintf(fast_line, sizeof(fast_line), "FAST = [%s],SCREENSHOT = [%s]", or_unknown(state->fast_key_text),
                or_unknown(state->screenshot_key_text));
  std::snprintf(escape_line, sizeof(escape_line), "ESCAPE = [%s],TURBO = [%s]", or_unknown(state->escape_key_text),
                or_unknown(state->turbo_hold_key_text));
  std::snprintf(reset_line, sizeof(reset_line), "RESET = [%s]", or_unknown(state->reset_key_text));

  struct entry {
    const char *label;
    const char *lines[3];
  };
  const entry entries[5] = {
      {"SLOT 1 KEYS", {slot1_line1, slot1_line2, ""}},
      {"SLOT 2 KEYS", {slot2_line1, slot2_line2, ""}},
      {"UTIL KEYS", {fast_line, escape_line, reset_line}},
      {"RESET KEYS", {"DEFAULTS", "", ""}},
      {"BACK", {"RETURN MENU", "", ""}},
  };
  for (int e = 0; e < 5; ++e) {
    // Each entry takes 68 pixels below base b: its label at b - 40 and up to three value lines at
    // b - 16, b and b + 14. Example: entry 0 has b = 116, label at 76, lines at 100, 116 and 130.
    const int b = 116 + 68 * e;
    std::uint32_t colour = label_colour;
    if (e == selected) {
      fill_selection_bar(renderer, 14, b - 48, 452, 62);
      text(renderer, 24, b - 40, ">", 2, highlight_colour);
      colour = highlight_colour;
    }
    text(renderer, 44, b - 40, entries[e].label, 2, colour);
    const int offsets[3] = {-16, 0, 14};
    for (int l = 0; l < 3; ++l) {
      // An empty line string draws nothing, so entries with fewer lines leave their slots blank.
      if (entries[e].lines[l][0] != '\0') {
        text_fit(renderer, 44, b + offsets[l], entries[e].lines[l], 1, value_colour, 410);
      }
    }
  }

  draw_key_config_capture_overlay(renderer, state);

  text(renderer, 22, 432, "ENTER SELECT  ARROWS MOVE", 1, dim_colour);
  text_fit(renderer, 252, 452, state->status, 1, dim_colour, 206);
  text(renderer, 22, 452, "ESC BACK", 1, dim_colour);
  SDL_RenderPresent(renderer);
}
