// Key bindings of the GB side: one signed 32-bit code per input (SDL keycode,
// or a negative controller / joystick code, optionally tied to one device),
// their text names, binding lists of the 8 Game Boy buttons, event matching
// and the table of open controllers with their identities.
//
// Everything here runs on the thread that pumps SDL events; the device-slot
// table, the name ring and the open-device table are process-wide.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

// Positions of a binding list, and the mask bit 1 << position of each.
enum : int {
  TESSARIN_GB_RUNTIME_KEY_RIGHT = 0,
  TESSARIN_GB_RUNTIME_KEY_LEFT = 1,
  TESSARIN_GB_RUNTIME_KEY_UP = 2,
  TESSARIN_GB_RUNTIME_KEY_DOWN = 3,
  TESSARIN_GB_RUNTIME_KEY_A = 4,
  TESSARIN_GB_RUNTIME_KEY_B = 5,
  TESSARIN_GB_RUNTIME_KEY_SELECT = 6,
  TESSARIN_GB_RUNTIME_KEY_START = 7,
  TESSARIN_GB_RUNTIME_KEY_COUNT = 8,
};

// --- Codes and names ---------------------------------------------------------

// Read-only text: static, SDL's (valid until SDL's next key name), or one of
// the 8 ring buffers (valid until eight more formatted names were made).
const char *tessarin_gb_runtime_key_config_key_name(std::int32_t code);
// 0 when the name is not recognised. `name` must not be null.
std::int32_t tessarin_gb_runtime_key_config_key_from_name(const char *name);

// "N1,N2,...,N8" -> 8 codes. 0 on success; -1 leaves `out` untouched.
int tessarin_gb_runtime_key_config_parse(std::int32_t out[8], const char *text);
// Writes the binding list text with snprintf semantics; returns the length
// the whole text has.
int tessarin_gb_runtime_key_config_describe(const std::int32_t list[8], char *out, std::size_t size);

bool tessarin_gb_runtime_key_config_is_controller_code(std::int32_t code);
std::int32_t tessarin_gb_runtime_key_config_code_from_controller_button(int button);
std::int32_t tessarin_gb_runtime_key_config_code_from_controller_axis(int axis, int direction);
std::int32_t tessarin_gb_runtime_key_config_code_from_joystick_button(int button);
std::int32_t tessarin_gb_runtime_key_config_code_from_joystick_axis(int axis, int direction);
std::int32_t tessarin_gb_runtime_key_config_code_from_joystick_hat(int hat, int direction_mask);

void tessarin_gb_runtime_key_config_slot1_default(std::int32_t out[8]);
void tessarin_gb_runtime_key_config_slot2_default(std::int32_t out[8]);
std::int32_t tessarin_gb_runtime_key_config_fast_default();
std::int32_t tessarin_gb_runtime_key_config_screenshot_default();
std::int32_t tessarin_gb_runtime_key_config_escape_default();
std::int32_t tessarin_gb_runtime_key_config_turbo_hold_default();
std::int32_t tessarin_gb_runtime_key_config_reset_default();

// Empties the device-slot table as at process start; scoped codes made
// before it refer to nothing afterwards. The table otherwise only fills, so
// this is for fuzzing and tests that need each case to start alike.
void tessarin_gb_runtime_key_config_forget_device_slots();

// --- Devices and events ------------------------------------------------------
// The caller initialises SDL's joystick and game-controller subsystems and
// hands device-added / device-removed events to handle_device_event.

// Opens every device not yet tracked; returns how many this call opened.
int tessarin_gb_runtime_key_config_open_game_controllers();
void tessarin_gb_runtime_key_config_close_game_controllers();
void tessarin_gb_runtime_key_config_handle_device_event(const SDL_Event *event);

// The code a key-capture screen takes from this event, 0 for none.
std::int32_t tessarin_gb_runtime_key_config_code_from_event(const SDL_Event *event);
// True when the event concerns the binding; `pressed` (optional) then tells
// whether the input is now held. Not written on false.
bool tessarin_gb_runtime_key_config_binding_matches_event(std::int32_t code, const SDL_Event *event,
                                                          bool *pressed);
// True once per press; `state` is kept by the caller between events.
bool tessarin_gb_runtime_key_config_binding_rising(std::int32_t code, const SDL_Event *event, bool *state);
// True while the input is held now (polled device state).
bool tessarin_gb_runtime_key_config_binding_pressed(std::int32_t code);

void tessarin_gb_runtime_key_config_buttons_for_event(const std::int32_t list[8], const SDL_Event *event,
                                                      std::uint8_t *pressed_mask, std::uint8_t *released_mask);
// The pressed mask when the event pressed something, else the released mask.
std::uint8_t tessarin_gb_runtime_key_config_button_for_event(const std::int32_t list[8], const SDL_Event *event,
                                                             bool *pressed);
std::uint8_t tessarin_gb_runtime_key_config_button_for_key(const std::int32_t list[8], std::int32_t code);

// Raw-input description for the N64 side: device index (-1 for keys), kind
// (1 key, 2 joystick button, 3 axis, 4 hat), number and detail (axis
// direction or hat mask). False leaves the outputs meaningless.
bool tessarin_gb_runtime_key_config_binding_to_n64(std::int32_t code, int *device_index, int *kind, int *number,
                                                   int *detail);
