// Controller key maps: which key or joystick input drives each of the 18
// inputs of one N64 controller, their one-line SPEC, capture from SDL events
// and the mapping strings of the Mupen64Plus SDL input plugin.
#pragma once

#include <cstddef>
#include <cstdint>

union SDL_Event;

inline constexpr std::int32_t tessarin_n64_runtime_binding_unassigned = 0;
inline constexpr std::int32_t tessarin_n64_runtime_binding_key = 1;
inline constexpr std::int32_t tessarin_n64_runtime_binding_joy_button = 2;
inline constexpr std::int32_t tessarin_n64_runtime_binding_joy_axis = 3;
inline constexpr std::int32_t tessarin_n64_runtime_binding_joy_hat = 4;

// One input: kind (constants above), code (scancode, button, axis or hat
// number) and value (axis direction -1/+1, hat direction 1/2/4/8, else 0).
struct tessarin_n64_runtime_binding {
  std::int32_t kind;
  std::int32_t code;
  std::int32_t value;
};
static_assert(sizeof(tessarin_n64_runtime_binding) == 12);

inline constexpr int tessarin_n64_runtime_keymap_binding_count = 18;
inline constexpr int tessarin_n64_runtime_mupen_button_count = 14;

// Indexes of the stick directions in a key map.
inline constexpr int tessarin_n64_runtime_keymap_analog_right = 14;
inline constexpr int tessarin_n64_runtime_keymap_analog_left = 15;
inline constexpr int tessarin_n64_runtime_keymap_analog_up = 16;
inline constexpr int tessarin_n64_runtime_keymap_analog_down = 17;

// Longest SPEC text, without the terminator.
inline constexpr std::size_t tessarin_n64_runtime_keymap_spec_max = 245;

struct tessarin_n64_runtime_keymap {
  tessarin_n64_runtime_binding bindings[tessarin_n64_runtime_keymap_binding_count];
  // SDL joystick device index (list position at capture time), -1 for none.
  std::int32_t device;
};
static_assert(sizeof(tessarin_n64_runtime_keymap) == 18 * 12 + 4);

// Setup-menu row texts, in map order.
extern const char *const tessarin_n64_runtime_key_binding_labels[tessarin_n64_runtime_keymap_binding_count];
// Input-plugin parameter names of the first 14 inputs, in map order.
extern const char *const tessarin_n64_runtime_mupen_button_names[tessarin_n64_runtime_mupen_button_count];

// Fills `map` with the keyboard defaults and device -1.
void tessarin_n64_runtime_keymap_defaults(tessarin_n64_runtime_keymap *map);

// True when `event` is the first press of an input; `out` then holds it and
// `*joystick_index` the joystick's device index (-1 for a key). A joystick
// event from an unknown joystick leaves the binding in `out` but gives false
// with the index -1. Needs SDL.
bool tessarin_n64_runtime_keymap_capture(const SDL_Event *event, tessarin_n64_runtime_binding *out,
                                         int *joystick_index);

// True when `event` ends the press of `binding` (on any joystick); always
// true for a binding of an unknown kind. Needs SDL.
bool tessarin_n64_runtime_keymap_released(const SDL_Event *event, const tessarin_n64_runtime_binding *binding);

// Display name of a binding ("D", "JIS YEN", "JOY AXIS 0 -", "UNASSIGNED").
// Needs SDL for the key names.
void tessarin_n64_runtime_binding_name(const tessarin_n64_runtime_binding *binding, char *buf, std::size_t size);

// Parses a SPEC "DEVICE|K:C:V,...(18 entries)". A failed parse may leave
// `map` partly changed: parse into a scratch map.
bool tessarin_n64_runtime_keymap_parse(const char *spec, tessarin_n64_runtime_keymap *map);

// Writes the SPEC of `map`; a buffer too small gets the cut text.
void tessarin_n64_runtime_keymap_format(const tessarin_n64_runtime_keymap *map, char *buf, std::size_t size);

// Input-plugin mapping string of one button: "scancode(7)", "button(1)",
// "axis(0-)", "hat(0 UP)", or empty for an unassigned binding.
void tessarin_n64_runtime_keymap_mupen_button(const tessarin_n64_runtime_binding *binding, char *buf,
                                              std::size_t size);

// Input-plugin mapping string of one stick axis from its negative and its
// positive direction, for example "scancode(80,79)" or "axis(1-,1+)".
void tessarin_n64_runtime_keymap_mupen_axis(const tessarin_n64_runtime_binding *negative,
                                            const tessarin_n64_runtime_binding *positive, char *buf,
                                            std::size_t size);

// Name of a hat direction value: 1 "UP", 4 "DOWN", 8 "LEFT", anything else
// "RIGHT".
const char *tessarin_n64_runtime_hat_direction_name(std::int32_t value);
