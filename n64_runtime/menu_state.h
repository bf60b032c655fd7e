// State of the N64 setup menu: the settings it edits and stores, the screen
// and row shown, and the progress of a key-map or hotkey capture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "n64_runtime/cart.h"
#include "n64_runtime/hotkeys.h"
#include "n64_runtime/keymap.h"

struct _SDL_Joystick;

inline constexpr int tessarin_n64_runtime_gui_max_roms = 128;
inline constexpr std::size_t tessarin_n64_runtime_gui_path_size = 1024;
inline constexpr int tessarin_n64_runtime_gui_controllers = 4;
inline constexpr int tessarin_n64_runtime_gui_slots = 4;
inline constexpr int tessarin_n64_runtime_gui_max_joysticks = 16;
inline constexpr std::size_t tessarin_n64_runtime_gui_status_size = 128;

// Controller modes.
inline constexpr std::int32_t tessarin_n64_runtime_gui_mode_custom = 1;
inline constexpr std::int32_t tessarin_n64_runtime_gui_mode_auto = 2;

// Screens.
inline constexpr int tessarin_n64_runtime_gui_screen_main = 0;
inline constexpr int tessarin_n64_runtime_gui_screen_controllers = 1;
inline constexpr int tessarin_n64_runtime_gui_screen_transfer = 2;
inline constexpr int tessarin_n64_runtime_gui_screen_capture = 3;
inline constexpr int tessarin_n64_runtime_gui_screen_hotkeys = 4;

// Rows per screen; the last row of the controllers, Transfer Pak and
// emulator keys screens is BACK.
inline constexpr int tessarin_n64_runtime_gui_main_rows = 4;
inline constexpr int tessarin_n64_runtime_gui_list_rows = 5;
inline constexpr int tessarin_n64_runtime_gui_hotkey_rows = tessarin_n64_runtime_hotkey_count + 1;

struct tessarin_n64_runtime_gui_state {
  // Settings, stored in n64_runtime.conf.
  // The first ROM files by name (ASCII case ignored, then byte order).
  char rom_paths[tessarin_n64_runtime_gui_max_roms][tessarin_n64_runtime_gui_path_size];  // "roms/NAME"
  int rom_count;
  int rom_found;  // ROM files in the folder; more than rom_count when the list is cut
  int rom_selected;
  // The stored choice when it is a ROM file the cut list leaves out; empty
  // otherwise. While set it is the choice, shown and saved as it is.
  char rom_unlisted[tessarin_n64_runtime_gui_path_size];
  std::int32_t controller_modes[tessarin_n64_runtime_gui_controllers];
  tessarin_n64_runtime_keymap keymaps[tessarin_n64_runtime_gui_controllers];
  tessarin_n64_runtime_hotkeys hotkeys;
  tessarin_n64_runtime_cart_catalog cart_catalog;
  std::uint32_t slot_carts[tessarin_n64_runtime_gui_slots];  // 0 OFF, k = catalog entry k - 1

  // What is shown.
  int screen;
  int row;
  char status[tessarin_n64_runtime_gui_status_size];
  // The status tells of a save that failed; the controllers, Transfer Pak
  // and emulator keys screens show it too, until the next status.
  bool save_failed;

  // Key-map capture (screen 3).
  int capture_controller;
  int capture_step;
  bool capture_waiting;  // an input was captured and is still held
  tessarin_n64_runtime_binding capture_binding;
  tessarin_n64_runtime_keymap capture_map;

  // Hotkey capture (screen 4).
  bool hotkey_armed;
  bool hotkey_waiting;
  tessarin_n64_runtime_binding hotkey_binding;

  _SDL_Joystick *joysticks[tessarin_n64_runtime_gui_max_joysticks];
};

// Everything cleared, controllers AUTO with the default key map, hotkeys
// unassigned, main screen.
void tessarin_n64_runtime_gui_state_defaults(tessarin_n64_runtime_gui_state *state);

// Start-up before SDL: defaults, the screen of `preset` (0 main, 1
// controllers, 2 Transfer Pak, 3 key-map capture, 4 emulator keys), status,
// the ROMs of `roms_dir` and the cart catalog.
void tessarin_n64_runtime_gui_prepare(tessarin_n64_runtime_gui_state *state, int preset, const char *roms_dir);

// Lists the N64 ROM files (.z64, .n64, .v64, regular files only) of
// `roms_dir` as "roms/NAME": the first 128 by name, ASCII case ignored and
// then byte for byte. The status says when there are none or the list is
// cut.
void tessarin_n64_runtime_gui_list_roms(tessarin_n64_runtime_gui_state *state, const char *roms_dir);

// Makes `path` ("roms/NAME", as stored) the choice: the listed entry when
// there is one, else the ROM file itself when the listing would take it
// but the cut left it out. False, changing nothing, for anything else.
bool tessarin_n64_runtime_gui_choose_rom(tessarin_n64_runtime_gui_state *state, const char *path);

// The chosen ROM's path, or null when no ROM is listed.
const char *tessarin_n64_runtime_gui_rom_path(const tessarin_n64_runtime_gui_state *state);

// The chosen ROM's file name, or "<NO ROM>".
const char *tessarin_n64_runtime_gui_rom_name(const tessarin_n64_runtime_gui_state *state);

// Sets the status; a save failure it told of is over.
void tessarin_n64_runtime_gui_set_status(tessarin_n64_runtime_gui_state *state, const char *text);
