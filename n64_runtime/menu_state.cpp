#include "n64_runtime/menu_state.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/file.h"

namespace {

bool has_rom_extension(const char *name) {
  const std::size_t length = std::strlen(name);
  if (length < 4) {
    return false;
  }
  const char *extension = name + length - 4;
  static const char *const extensions[] = {".z64", ".n64", ".v64"};
  for (const char *candidate : extensions) {
    bool same = true;
    for (std::size_t i = 0; i < 4 && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(extension[i])) == candidate[i];
    }
    if (same) {
      return true;
    }
  }
  return false;
}

}  // namespace

void tessarin_n64_runtime_gui_state_defaults(tessarin_n64_runtime_gui_state *state) {
  std::memset(state, 0, sizeof(*state));
  for (int i = 0; i < tessarin_n64_runtime_gui_controllers; ++i) {
    state->controller_modes[i] = tessarin_n64_runtime_gui_mode_auto;
    tessarin_n64_runtime_keymap_defaults(&state->keymaps[i]);
  }
  tessarin_n64_runtime_hotkeys_defaults(&state->hotkeys);
  tessarin_n64_runtime_keymap_defaults(&state->capture_map);
}

void tessarin_n64_runtime_gui_set_status(tessarin_n64_runtime_gui_state *state, const char *text) {
  std::snprintf(state->status, sizeof(state->status), "%s", text);
  state->save_failed = false;
}

void tessarin_n64_runtime_gui_list_roms(tessarin_n64_runtime_gui_state *state, const char *roms_dir) {
  state->rom_count = 0;
  state->rom_selected = 0;
  platform::dir_listing *listing = platform::dir_open(roms_dir);
  if (listing == nullptr) {
    tessarin_n64_runtime_gui_set_status(state, "ROMS DIRECTORY NOT FOUND");
    return;
  }
  const char *name = nullptr;
  while (state->rom_count < tessarin_n64_runtime_gui_max_roms && (name = platform::dir_next(listing)) != nullptr) {
    if (!has_rom_extension(name)) {
      continue;
    }
    char *path = state->rom_paths[state->rom_count];
    const int written = std::snprintf(path, tessarin_n64_runtime_gui_path_size, "%s/%s", roms_dir, name);
    // A cut path would name some other file.
    if (written <= 0 || static_cast<std::size_t>(written) >= tessarin_n64_runtime_gui_path_size) {
      path[0] = '\0';
      continue;
    }
    ++state->rom_count;
  }
  platform::dir_close(listing);
  if (state->rom_count == 0) {
    tessarin_n64_runtime_gui_set_status(state, "NO N64 ROMS IN ROMS/");
  }
}

void tessarin_n64_runtime_gui_prepare(tessarin_n64_runtime_gui_state *state, int preset, const char *roms_dir) {
  tessarin_n64_runtime_gui_state_defaults(state);
  switch (preset) {
    case 1:
      state->screen = tessarin_n64_runtime_gui_screen_controllers;
      state->row = 0;
      break;
    case 2:
      state->screen = tessarin_n64_runtime_gui_screen_transfer;
      state->row = 4;
      break;
    case 3:
      state->screen = tessarin_n64_runtime_gui_screen_capture;
      state->capture_controller = 0;
      state->capture_step = 12;
      state->capture_map = state->keymaps[0];
      break;
    case 4:
      state->screen = tessarin_n64_runtime_gui_screen_hotkeys;
      state->row = tessarin_n64_runtime_hotkey_screenshot;
      break;
    default:
      state->screen = tessarin_n64_runtime_gui_screen_main;
      state->row = 0;
      break;
  }
  tessarin_n64_runtime_gui_set_status(state, "READY");
  tessarin_n64_runtime_gui_list_roms(state, roms_dir);
  tessarin_n64_runtime_cart_catalog_scan(&state->cart_catalog);
  if (preset == 2 && state->cart_catalog.count > 0) {
    state->slot_carts[0] = 1;
  }
}

const char *tessarin_n64_runtime_gui_rom_name(const tessarin_n64_runtime_gui_state *state) {
  if (state->rom_count <= 0 || state->rom_selected < 0 || state->rom_selected >= state->rom_count) {
    return "<NO ROM>";
  }
  const char *path = state->rom_paths[state->rom_selected];
  const char *slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}
