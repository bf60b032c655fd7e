// Names of the Game Boy ROMs in the folder "roms".
#pragma once

#include <cstddef>

// True when `name` ends in `suffix`, ASCII case ignored.
bool tessarin_gb_runtime_menu_has_suffix(const char *name, const char *suffix);

// The last '/'-separated component of `path` without its last extension,
// into `out` (cut to size - 1). Returns `out`.
char *tessarin_gb_runtime_menu_basename_no_ext(const char *path, char *out, std::size_t size);

// A bare ".gb" / ".gbc" file name (any letter case) without separators,
// not "." or "..". Null is invalid.
bool tessarin_gb_runtime_menu_rom_filename_valid(const char *name);

// A valid name naming a regular file "roms/<name>". Failures of the file
// check are logged while the run log is enabled.
bool tessarin_gb_runtime_menu_rom_file_exists_in_roms(const char *name);

// "roms/<name>" into `out` for a valid, present ROM. On false `out` is
// cleared (when size > 0) if it was too small, otherwise left alone.
bool tessarin_gb_runtime_menu_rom_path_from_filename(const char *name, char *out, std::size_t size);
