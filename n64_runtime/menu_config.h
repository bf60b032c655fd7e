// The setup menu's settings file: one "key=value" line per setting, written
// through a ".part" sibling and renamed into place.
#pragma once

#include "n64_runtime/menu_state.h"

// In the working directory.
inline constexpr const char *tessarin_n64_runtime_gui_config_file = "n64_runtime.conf";

// Applies every valid line of the file at `path` to `state`; a missing file
// or a bad line changes nothing. The ROM list and the cart catalog must be
// filled first, or the "rom=" and slot lines find nothing.
void tessarin_n64_runtime_gui_config_load(tessarin_n64_runtime_gui_state *state, const char *path);

// Rewrites the file at `path` from `state`. True when the new file is in
// place; on any failure false with errno telling why, the old file as it
// was and no "PATH.part" left behind.
bool tessarin_n64_runtime_gui_config_save(const tessarin_n64_runtime_gui_state *state, const char *path);

// Loads n64_runtime.conf into a default state; 0 when the file can be opened
// for reading, else 1.
int tessarin_n64_runtime_gui_config_load_test();
