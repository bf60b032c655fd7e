// The core stand-in's hotkeys: the product's core reads the key of each
// "CoreEvents" operation from "Kbd Scancode <name>" (an SDL2 scancode); the
// Debian core only from "Kbd Mapping <name>" (an SDL 1.2 key symbol).
#pragma once

#include "standins/standin_support.h"

// Hotkeys in "CoreEvents" the stand-in handles at most.
inline constexpr int standin_core_hotkeys_max = 64;

// One "Kbd Mapping" value set for a run, and the front end's own value.
struct standin_core_hotkey_override {
  standin_parameter_name mapping;
  int front_end_value;
};

// What a run changed, to be undone after it.
struct standin_core_hotkeys_applied {
  standin_core_hotkey_override overrides[standin_core_hotkeys_max];
  int count;
};

// Called with a warning for the debug callback.
using standin_core_hotkeys_warn = void (*)(const char *message);

// For each "Kbd Scancode <name>" that is not 0, sets "Kbd Mapping <name>" to
// the key symbol of that scancode, noting the value it replaced in
// `applied`. A scancode without a key symbol leaves its "Kbd Mapping" alone
// and is told once through `warn`.
void standin_core_hotkeys_apply(const standin_core_config *config, standin_core_hotkeys_applied *applied,
                                standin_core_hotkeys_warn warn);

// Sets every "Kbd Mapping" in `applied` back to the front end's value and
// empties it.
void standin_core_hotkeys_restore(const standin_core_config *config, standin_core_hotkeys_applied *applied);
