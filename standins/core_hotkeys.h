// The core stand-in's hotkeys: the product's core reads the key of each
// "CoreEvents" operation from "Kbd Scancode <name>" (an SDL2 scancode); the
// Debian core only from "Kbd Mapping <name>" (an SDL 1.2 key symbol).
#pragma once

#include "standins/standin_support.h"

// Hotkeys in "CoreEvents" the stand-in handles at most.
inline constexpr int standin_core_hotkeys_max = 64;

// Called with a warning for the debug callback.
using standin_core_hotkeys_warn = void (*)(const char *message);

// For each "Kbd Scancode <name>" that is not 0, sets "Kbd Mapping <name>" to
// the key symbol of that scancode for the run, noted in `changes`
// (standin_setting_changes_undo puts them back). A scancode without a key
// symbol leaves its "Kbd Mapping" alone and is told once through `warn`.
void standin_core_hotkeys_apply(const standin_core_config *config, standin_setting_changes *changes,
                                standin_core_hotkeys_warn warn);
