// The menu's settings file: the two binding lists, the five utility keys,
// the recent SLOT1 CART and the display scale, one key=value per line.
#pragma once

#include "gb_menu/menu_state.h"

inline constexpr const char *TESSARIN_GB_RUNTIME_MENU_CONFIG_DEFAULT_PATH = "config/gb_runtime_keys.conf";

// GB_RUNTIME_KEY_CONFIG when set and not empty, else the default path. The
// text stays valid until the environment variable changes.
const char *tessarin_gb_runtime_menu_config_path();

// Every start-up value (tessarin_gb_runtime_menu_state_init_values) plus
// the default bindings. Null `host` detects the local address.
void tessarin_gb_runtime_menu_state_init(tessarin_gb_runtime_menu_state *state, const char *host);

// Replaces the fields the file names with good values; a missing file, a
// bad line or a line longer than 511 bytes (dropped whole) changes nothing.
// The key texts are not rebuilt.
void tessarin_gb_runtime_menu_load_config_file(tessarin_gb_runtime_menu_state *state);

// Writes the ten lines through a sibling "<path>.part" renamed over the
// file: 0, or -1 with the previous file left whole.
int tessarin_gb_runtime_menu_save_config_file(const tessarin_gb_runtime_menu_state *state);

// Rebuilds the seven key texts from the key codes.
void tessarin_gb_runtime_menu_refresh_key_descriptions(tessarin_gb_runtime_menu_state *state);

// Removes leading blanks and trailing blanks, CR and LF in place.
void trim_line(char *line);

// Creates the one folder above `path` when there is one: 0 when it exists
// afterwards or none is needed, non-zero otherwise.
int ensure_config_parent_directory(const char *path);
