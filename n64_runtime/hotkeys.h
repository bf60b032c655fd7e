// Emulator hotkeys: the 27 keys or joystick inputs that trigger the core's
// own operations (stop, save state, screenshot, ...), their one-line SPEC
// and the core's joystick mapping strings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "n64_runtime/keymap.h"

// A binding (kind, code, value as in tessarin_n64_runtime_binding) plus the
// SDL joystick device index it belongs to, -1 for a key or an unassigned one.
struct tessarin_n64_runtime_hotkey {
  std::int32_t kind;
  std::int32_t code;
  std::int32_t value;
  std::int32_t joystick;
};
static_assert(sizeof(tessarin_n64_runtime_hotkey) == 16);
static_assert(offsetof(tessarin_n64_runtime_hotkey, kind) == offsetof(tessarin_n64_runtime_binding, kind) &&
              offsetof(tessarin_n64_runtime_hotkey, code) == offsetof(tessarin_n64_runtime_binding, code) &&
              offsetof(tessarin_n64_runtime_hotkey, value) == offsetof(tessarin_n64_runtime_binding, value));

inline constexpr int tessarin_n64_runtime_hotkey_count = 27;
// Index of the Screenshot hotkey.
inline constexpr int tessarin_n64_runtime_hotkey_screenshot = 8;

// Longest SPEC text, without the terminator.
inline constexpr std::size_t tessarin_n64_runtime_hotkeys_spec_max = 458;

struct tessarin_n64_runtime_hotkeys {
  tessarin_n64_runtime_hotkey hotkeys[tessarin_n64_runtime_hotkey_count];
};
static_assert(sizeof(tessarin_n64_runtime_hotkeys) == 27 * 16);

// Names of the core events ("Stop", ..., "Slot 9"), in hotkey order.
extern const char *const tessarin_n64_runtime_hotkey_core_names[tessarin_n64_runtime_hotkey_count];
// Setup-menu row texts, in hotkey order.
extern const char *const tessarin_n64_runtime_hotkey_labels[tessarin_n64_runtime_hotkey_count];

// The binding part of a hotkey, for the key-map capture, release and name
// functions.
inline tessarin_n64_runtime_binding tessarin_n64_runtime_hotkey_binding(const tessarin_n64_runtime_hotkey &hotkey) {
  return {hotkey.kind, hotkey.code, hotkey.value};
}

// Every hotkey unassigned: {0, 0, 0, -1}.
void tessarin_n64_runtime_hotkeys_defaults(tessarin_n64_runtime_hotkeys *set);

// Parses a SPEC of 27 "K:C:V:J" entries joined by ",". A failed parse may
// leave `set` partly changed: parse into a scratch set.
bool tessarin_n64_runtime_hotkeys_parse(const char *spec, tessarin_n64_runtime_hotkeys *set);

// Writes the SPEC of `set`; a buffer too small gets the cut text.
void tessarin_n64_runtime_hotkeys_format(const tessarin_n64_runtime_hotkeys *set, char *buf, std::size_t size);

// Display name: the binding name, or "UNDEFINED" for an unassigned hotkey.
// Needs SDL for the key names.
void tessarin_n64_runtime_hotkey_name(const tessarin_n64_runtime_hotkey *hotkey, char *buf, std::size_t size);

// The core's joystick event text ("J0B3", "J1A2-", "J0H0V8"); empty for a
// key, an unassigned hotkey or one without a joystick.
void tessarin_n64_runtime_hotkey_joy_mapping(const tessarin_n64_runtime_hotkey *hotkey, char *buf, std::size_t size);
