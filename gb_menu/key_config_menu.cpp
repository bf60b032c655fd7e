/*
 * Runs the key configuration submenu, a five-row list (slot 1, slot 2, utility keys, reset, back)
 * driven by keyboard and pad events. A capture mode fills bindings one press per step. Slot
 * captures collect into capture_keys and replace the slot's bindings only when the last step
 * finishes, so a cancel leaves them untouched; utility captures write each key straight into the
 * state. Finishing a capture or resetting refreshes the key texts and saves the config file. Open
 * and close save and restore state->row, which starting a capture overwrites.
 */
#include "gb_menu/key_config_menu.h"

#include <cstring>

#include "gb_menu/menu_config.h"
#include "gb_menu/menu_draw.h"
#include "gb_menu/menu_input.h"
#include "gb_runtime/key_config.h"
#include "gb_runtime/string_util.h"

namespace {

// Rows 0 to 2 double as the state->row values that start_selected_config switches on.
constexpr int entry_count = 5;
constexpr int entry_util = 2;
constexpr int entry_reset = 3;
constexpr int entry_back = 4;

// Binding list position filled by each slot capture step.
constexpr int capture_positions[8] = {
    TESSARIN_GB_RUNTIME_KEY_A,     TESSARIN_GB_RUNTIME_KEY_B,    TESSARIN_GB_RUNTIME_KEY_SELECT,
    TESSARIN_GB_RUNTIME_KEY_START, TESSARIN_GB_RUNTIME_KEY_RIGHT, TESSARIN_GB_RUNTIME_KEY_LEFT,
    TESSARIN_GB_RUNTIME_KEY_UP,    TESSARIN_GB_RUNTIME_KEY_DOWN};

// Each mask uses the binding index as its bit number; the masks are ORed with, and tested against,
// the masks that the key_config lookups return.
constexpr std::uint8_t button_up = 1u << TESSARIN_GB_RUNTIME_KEY_UP;
constexpr std::uint8_t button_down = 1u << TESSARIN_GB_RUNTIME_KEY_DOWN;
constexpr std::uint8_t button_a = 1u << TESSARIN_GB_RUNTIME_KEY_A;

// Resets the target, the step and the pad hold, but leaves capture_keys as they are. It sets the
// target to none, so a caller that needs a target must set it after this call.
void clear_capture(tessarin_gb_runtime_menu_state *state) {
  state->capture_target = TESSARIN_GB_RUNTIME_MENU_CAPTURE_NONE;
  state->capture_step = 0;
  state->capture_held = false;
  state->capture_held_code = 0;
}

bool is_arrow(std::int32_t code) {
  return code == SDLK_RIGHT || code == SDLK_LEFT || code == SDLK_DOWN || code == SDLK_UP;
}

bool is_enter(std::int32_t code) { return code == SDLK_RETURN || code == SDLK_KP_ENTER; }

bool escape_pressed(const tessarin_gb_runtime_menu_state *state, const SDL_Event *event) {
  return tessarin_gb_runtime_menu_escape_pressed(state->escape_key, event);
}

bool is_device_change(std::uint32_t type) {
  return type == SDL_JOYDEVICEADDED || type == SDL_JOYDEVICEREMOVED || type == SDL_CONTROLLERDEVICEADDED ||
         type == SDL_CONTROLLERDEVICEREMOVED;
}

// Acts on the first of UP, DOWN, A; false when the entry asks to leave.
bool act_on_mask(tessarin_gb_runtime_menu_state *state, int *selected, std::uint8_t mask) {
  // Only one action runs per event: UP wins over DOWN, and both win over A. Rows wrap, so UP on
  // row 0 goes to row 4.
  if ((mask & button_up) != 0) {
    *selected = (*selected + entry_count - 1) % entry_count;
  } else if ((mask & button_down) != 0) {
    *selected = (*selected + 1) % entry_count;
  } else if ((mask & button_a) != 0) {
    if (*selected == entry_back) {
      return false;
    }
    if (*selected == entry_reset) {
      reset_key_config_defaults(state);
    } else if (*selected >= 0 && *selected <= entry_util) {
      state->row = *selected;
      start_selected_config(state);
    }
  }
  return true;
}

bool handle_key_down(tessarin_gb_runtime_menu_state *state, int *selected, const SDL_Event *event) {
  // Auto-repeat events are ignored, so a held key neither scrolls rows nor fills more than one
  // capture step.
  if (event->key.repeat != 0) {
    return true;
  }
  const std::int32_t key = event->key.keysym.sym;
  if (state->capture_target == TESSARIN_GB_RUNTIME_MENU_CAPTURE_NONE) {
    if (escape_pressed(state, event) || key == SDLK_ESCAPE) {
      return false;
    }
    // Navigation follows the slot 1 bindings, and Enter, Up and Down always work as well.
    std::uint8_t mask = tessarin_gb_runtime_key_config_button_for_key(state->slot1_keys, key);
    if (is_enter(key)) {
      mask |= button_a;
    }
    if (key == SDLK_UP) {
      mask |= button_up;
    }
    if (key == SDLK_DOWN) {
      mask |= button_down;
    }
    return act_on_mask(state, selected, mask);
  }
  // Escape does not cancel a utility capture: it is bound like any other key, since escape_key is
  // one of the five fields being set. That capture has no keyboard cancel.
  if (state->capture_target != TESSARIN_GB_RUNTIME_MENU_CAPTURE_UTILITY &&
      (escape_pressed(state, event) || key == SDLK_ESCAPE)) {
    // The cancel discards capture_keys; the slot's bindings were never touched.
    tessarin_gb_runtime_menu_set_status(state, "KEY CONFIG CANCELED");
    clear_capture(state);
    return true;
  }
  handle_key_config_press(state, key);
  return true;
}

bool handle_pad(tessarin_gb_runtime_menu_state *state, int *selected, const SDL_Event *event) {
  // Pad releases and unbound inputs change nothing.
  if (state->capture_target == TESSARIN_GB_RUNTIME_MENU_CAPTURE_NONE) {
    if (escape_pressed(state, event)) {
      return false;
    }
    bool pressed = false;
    const std::uint8_t mask = tessarin_gb_runtime_key_config_button_for_event(state->slot1_keys, event, &pressed);
    if (!pressed || mask == 0) {
      return true;
    }
    return act_on_mask(state, selected, mask);
  }
  // Waits for the release of the input that filled the last step; other pad events are ignored
  // until then.
  if (state->capture_held) {
    bool pressed = true;
    if (tessarin_gb_runtime_key_config_binding_matches_event(state->capture_held_code, event, &pressed) && !pressed) {
      state->capture_held = false;
      state->capture_held_code = 0;
    }
    return true;
  }
  const std::int32_t code = tessarin_gb_runtime_key_config_code_from_event(event);
  // Events that give code 0 fill no step and set no hold.
  if (code != 0) {
    handle_key_config_press(state, code);
    // One press of a button, or one deflection, fills one step only.
    state->capture_held = true;
    state->capture_held_code = code;
  }
  return true;
}

}  // namespace

void start_selected_config(tessarin_gb_runtime_menu_state *state) {
  // Rows 0 and 1 start from a copy of the slot's current bindings. clear_capture runs before the
  // target is set because it resets the target to none.
  switch (state->row) {
    case 0:
      std::memcpy(state->capture_keys, state->slot1_keys, sizeof(state->capture_keys));
      clear_capture(state);
      state->capture_target = TESSARIN_GB_RUNTIME_MENU_CAPTURE_SLOT1;
      tessarin_gb_runtime_menu_set_status(state, "CONFIG SLOT1");
      break;
    case 1:
      std::memcpy(state->capture_keys, state->slot2_keys, sizeof(state->capture_keys));
      clear_capture(state);
      state->capture_target = TESSARIN_GB_RUNTIME_MENU_CAPTURE_SLOT2;
      tessarin_gb_runtime_menu_set_status(state, "CONFIG SLOT2");
      break;
    case 2:
      clear_capture(state);
      // No copy is made here: utility steps write into the live fields.
      state->capture_target = TESSARIN_GB_RUNTIME_MENU_CAPTURE_UTILITY;
      tessarin_gb_runtime_menu_set_status(state, "CONFIG UTILS");
      break;
    default:
      break;
  }
}

void handle_key_config_press(tessarin_gb_runtime_menu_state *state, std::int32_t code) {
  // A refused key leaves the step unchanged, so the user can press another key for the same
  // binding.
  const std::int32_t step = state->capture_step;
  if (state->capture_target == TESSARIN_GB_RUNTIME_MENU_CAPTURE_UTILITY) {
    if (is_arrow(code)) {
      tessarin_gb_runtime_menu_set_status(state, "ARROWS ARE DIRECTION ONLY");
      return;
    }
    // Capture order for utility steps 0 to 4; step 4 is the last and finishes the capture.
    std::int32_t *fields[5] = {&state->fast_key, &state->screenshot_key, &state->escape_key, &state->turbo_hold_key,
                               &state->reset_key};
    // The step is checked before it is used as an index into fields; a step out of range is
    // ignored.
    if (step < 0 || step > 4) {
      return;
    }
    *fields[step] = code;
    if (step == 4) {
      finish_key_config(state);
    } else {
      state->capture_step = step + 1;
    }
    return;
  }
  if (state->capture_target != TESSARIN_GB_RUNTIME_MENU_CAPTURE_SLOT1 &&
      state->capture_target != TESSARIN_GB_RUNTIME_MENU_CAPTURE_SLOT2) {
    return;
  }
  if (step < 0 || step > 7) {
    return;
  }
  // Steps 4 to 7 are the directions in capture_positions, so arrows are allowed only there and
  // Enter only before them.
  const bool direction_step = step >= 4;
  if (is_arrow(code) && !direction_step) {
    tessarin_gb_runtime_menu_set_status(state, "ARROWS ARE DIRECTION ONLY");
    return;
  }
  if (is_enter(code) && direction_step) {
    tessarin_gb_runtime_menu_set_status(state, "ENTER CANNOT BE DIRECTION");
    return;
  }
  // Example: step 2 stores the code at the SELECT position, and step 7 at DOWN.
  state->capture_keys[capture_positions[step]] = code;
  if (step == 7) {
    finish_key_config(state);
  } else {
    state->capture_step = step + 1;
  }
}

void finish_key_config(tessarin_gb_runtime_menu_state *state) {
  // Utility targets copy nothing here, because their keys were already written step by step.
  if (state->capture_target == TESSARIN_GB_RUNTIME_MENU_CAPTURE_SLOT1) {
    std::memcpy(state->slot1_keys, state->capture_keys, sizeof(state->slot1_keys));
  } else if (state->capture_target == TESSARIN_GB_RUNTIME_MENU_CAPTURE_SLOT2) {
    std::memcpy(state->slot2_keys, state->capture_keys, sizeof(state->slot2_keys));
  }
  tessarin_gb_runtime_menu_refresh_key_descriptions(state);
  clear_capture(state);
  tessarin_gb_runtime_menu_set_save_status(state, tessarin_gb_runtime_menu_save_config_file(state), "KEY CONFIG SAVED",
                                           "KEY CONFIG SAVE FAILED");
}

void reset_key_config_defaults(tessarin_gb_runtime_menu_state *state) {
  // Restores both slots and all five utility keys, then saves at once; no confirmation is asked.
  tessarin_gb_runtime_key_config_slot1_default(state->slot1_keys);
  tessarin_gb_runtime_key_config_slot2_default(state->slot2_keys);
  state->fast_key = tessarin_gb_runtime_key_config_fast_default();
  state->screenshot_key = tessarin_gb_runtime_key_config_screenshot_default();
  state->escape_key = tessarin_gb_runtime_key_config_escape_default();
  state->turbo_hold_key = tessarin_gb_runtime_key_config_turbo_hold_default();
  state->reset_key = tessarin_gb_runtime_key_config_reset_default();
  tessarin_gb_runtime_menu_refresh_key_descriptions(state);
  tessarin_gb_runtime_menu_set_save_status(state, tessarin_gb_runtime_menu_save_config_file(state), "KEY CONFIG RESET",
                                           "KEY CONFIG RESET SAVE FAILED");
}

void tessarin_gb_runtime_key_config_menu_open(tessarin_gb_runtime_menu_state *state, int *selected,
                                              std::int32_t *saved_row) {
  *saved_row = state->row;
  tessarin_gb_runtime_menu_set_status(state, "KEY CONFIG");
  clear_capture(state);
  *selected = 0;
}

void tessarin_gb_runtime_key_config_menu_close(tessarin_gb_runtime_menu_state *state, std::int32_t saved_row) {
  // Utility keys are written as they are given; their texts must follow
  // them before anything saves again.
  if (state->capture_target == TESSARIN_GB_RUNTIME_MENU_CAPTURE_UTILITY) {
    tessarin_gb_runtime_menu_refresh_key_descriptions(state);
  }
  clear_capture(state);
  // Puts back the row saved on open, undoing what act_on_mask wrote.
  state->row = saved_row;
  tessarin_gb_runtime_menu_set_ready(state);
}

bool tessarin_gb_runtime_key_config_menu_handle_event(tessarin_gb_runtime_menu_state *state, int *selected,
                                                      const SDL_Event *event) {
  const std::uint32_t type = event->type;
  // A quit event returns false, the same as Back or Escape.
  if (type == SDL_QUIT) {
    return false;
  }
  // Device hot-plug events go to the key config code and never reach navigation or capture.
  if (is_device_change(type)) {
    tessarin_gb_runtime_key_config_handle_device_event(event);
    return true;
  }
  if (type == SDL_KEYDOWN) {
    return handle_key_down(state, selected, event);
  }
  if (tessarin_gb_runtime_menu_is_pad_event(type)) {
    return handle_pad(state, selected, event);
  }
  // Events of any other type are ignored.
  return true;
}

void tessarin_gb_runtime_key_config_menu_run(SDL_Renderer *renderer, SDL_Window *window,
                                             tessarin_gb_runtime_menu_state *state) {
  (void)window;
  int selected = 0;
  std::int32_t saved_row = 0;
  tessarin_gb_runtime_key_config_menu_open(state, &selected, &saved_row);
  bool open = true;
  while (open) {
    SDL_Event event;
    // Leaving takes effect at the end of the frame; queued events still count.
    while (SDL_PollEvent(&event) != 0) {
      if (!tessarin_gb_runtime_key_config_menu_handle_event(state, &selected, &event)) {
        open = false;
      }
    }
    // The menu is drawn once per frame, after all queued events, and a 16 ms pause then paces the
    // loop.
    tessarin_gb_runtime_menu_draw_key_config_menu(renderer, state, selected);
    SDL_Delay(16);
  }
  // Runs once after the loop and ends any unfinished capture; an unfinished slot capture leaves
  // that slot's bindings as they were.
  tessarin_gb_runtime_key_config_menu_close(state, saved_row);
}
