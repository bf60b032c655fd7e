/*
 * Builds and queries the setup menu's state. tessarin_n64_runtime_gui_prepare clears the state to
 * defaults, picks the preset's screen and sets the status to READY, then lists the ROM folder and
 * scans the cart catalog. The listing keeps at most 128 ROM paths and stays sorted by inserting
 * each file in its place as the folder is read. rom_found counts every match, so the status can
 * report a cut list. A stored choice that the cut left out is held in rom_unlisted, which rom_path
 * prefers over the listed selection.
 */
#include "n64_runtime/menu_state.h"

#include <cstdio>
#include <cstring>

#include "platform/file.h"

namespace {

constexpr char roms_prefix[] = "roms/";

// Maps only A to Z, so the result does not depend on the C locale; bytes above 127 pass through
// unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool has_rom_extension(const char *name) {
  const std::size_t length = std::strlen(name);
  // A name shorter than four characters cannot end in a four-character extension; a name that is
  // only ".z64" still matches.
  if (length < 4) {
    return false;
  }
  const char *extension = name + length - 4;
  static const char *const extensions[] = {".z64", ".n64", ".v64"};
  for (const char *candidate : extensions) {
    bool same = true;
    for (std::size_t i = 0; i < 4 && same; ++i) {
      // Only the name is lowered, so "GAME.Z64" matches ".z64".
      same = ascii_lower(extension[i]) == candidate[i];
    }
    if (same) {
      return true;
    }
  }
  return false;
}

// The listing's order: by name without regard to ASCII case, then byte for
// byte, so that names differing only in case keep one order too.
int compare_names(const char *a, const char *b) {
  // Lowered bytes are compared as unsigned, so bytes above 127 sort after ASCII. For example,
  // "b.z64" against "A.z64" compares 'b' with 'a' and returns 1.
  for (std::size_t i = 0;; ++i) {
    const char la = ascii_lower(a[i]);
    const char lb = ascii_lower(b[i]);
    if (la != lb) {
      return static_cast<unsigned char>(la) < static_cast<unsigned char>(lb) ? -1 : 1;
    }
    // la equals lb here, so both names end at the same index and match apart from case.
    if (la == '\0') {
      break;
    }
  }
  // Reached only for names equal apart from case; "A.z64" sorts before "a.z64" because 'A' is 65
  // and 'a' is 97.
  return std::strcmp(a, b);
}

// Puts `path` in its place among the listed ROMs; when all places are
// taken the last name in order drops out (or `path` itself, when last).
void insert_in_order(tessarin_n64_runtime_gui_state *state, const char *path) {
  // Walks back from the end while path sorts before the entry in front of it. A name equal to an
  // existing one lands after it.
  int at = state->rom_count;
  while (at > 0 && compare_names(path, state->rom_paths[at - 1]) < 0) {
    --at;
  }
  // at reaches 128 only when the list is full and path sorts after every entry, so path is the one
  // dropped.
  if (at >= tessarin_n64_runtime_gui_max_roms) {
    return;
  }
  // kept counts the entries that survive. With 128 listed and at = 5, kept is 127: entries 5 to
  // 126 move up one, entry 127 is overwritten, and rom_count stays 128.
  const int kept = state->rom_count < tessarin_n64_runtime_gui_max_roms ? state->rom_count
                                                                        : tessarin_n64_runtime_gui_max_roms - 1;
  if (kept > at) {
    // The source and destination rows overlap, so memmove is needed rather than memcpy.
    std::memmove(state->rom_paths[at + 1], state->rom_paths[at],
                 static_cast<std::size_t>(kept - at) * tessarin_n64_runtime_gui_path_size);
  }
  std::snprintf(state->rom_paths[at], tessarin_n64_runtime_gui_path_size, "%s", path);
  state->rom_count = kept + 1;
}

}  // namespace

void tessarin_n64_runtime_gui_state_defaults(tessarin_n64_runtime_gui_state *state) {
  // Zeroing clears every string, count, flag and joystick pointer; only the non-zero defaults are
  // set after it.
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
  // Any new status, including READY, ends the display of an earlier save failure.
  state->save_failed = false;
}

void tessarin_n64_runtime_gui_list_roms(tessarin_n64_runtime_gui_state *state, const char *roms_dir) {
  // Resets the counts and rom_unlisted so that a choice from an earlier listing cannot outlive a
  // relisting.
  state->rom_count = 0;
  state->rom_found = 0;
  state->rom_selected = 0;
  state->rom_unlisted[0] = '\0';
  platform::dir_listing *listing = platform::dir_open(roms_dir);
  if (listing == nullptr) {
    tessarin_n64_runtime_gui_set_status(state, "ROMS DIRECTORY NOT FOUND");
    return;
  }
  // The order in which entries arrive does not matter: insert_in_order keeps rom_paths sorted.
  for (const char *name = platform::dir_next(listing); name != nullptr; name = platform::dir_next(listing)) {
    if (!has_rom_extension(name)) {
      continue;
    }
    char path[tessarin_n64_runtime_gui_path_size];
    const int written = std::snprintf(path, sizeof(path), "%s/%s", roms_dir, name);
    // A cut path would name some other file.
    if (written <= 0 || static_cast<std::size_t>(written) >= sizeof(path) || !platform::file_is_regular(path, nullptr)) {
      continue;
    }
    // Counted before insertion, so files that the cut drops still count toward rom_found.
    ++state->rom_found;
    insert_in_order(state, path);
  }
  platform::dir_close(listing);
  // When neither case applies, the status set before the listing (READY from prepare) stays.
  if (state->rom_count == 0) {
    tessarin_n64_runtime_gui_set_status(state, "NO N64 ROMS IN ROMS/");
  } else if (state->rom_found > state->rom_count) {
    char text[tessarin_n64_runtime_gui_status_size];
    // For example, 200 ROM files give "FIRST 128 OF 200 ROMS LISTED".
    std::snprintf(text, sizeof(text), "FIRST %d OF %d ROMS LISTED", state->rom_count, state->rom_found);
    tessarin_n64_runtime_gui_set_status(state, text);
  }
}

bool tessarin_n64_runtime_gui_choose_rom(tessarin_n64_runtime_gui_state *state, const char *path) {
  for (int i = 0; i < state->rom_count && i < tessarin_n64_runtime_gui_max_roms; ++i) {
    if (std::strcmp(state->rom_paths[i], path) == 0) {
      state->rom_selected = i;
      // A listed match clears any earlier unlisted choice, so rom_path returns the listed entry.
      state->rom_unlisted[0] = '\0';
      return true;
    }
  }
  // What the listing would have taken: a ROM file right inside roms/.
  if (std::strncmp(path, roms_prefix, sizeof(roms_prefix) - 1) != 0) {
    return false;
  }
  const char *name = path + sizeof(roms_prefix) - 1;
  // The name must sit directly in roms/ with no further separator. The whole path must fit
  // rom_unlisted so the copy below is never cut, and it must be a regular file. rom_selected is
  // left unchanged here.
  if (std::strpbrk(name, "/\\") != nullptr || !has_rom_extension(name) ||
      std::strlen(path) >= tessarin_n64_runtime_gui_path_size || !platform::file_is_regular(path, nullptr)) {
    return false;
  }
  std::snprintf(state->rom_unlisted, sizeof(state->rom_unlisted), "%s", path);
  return true;
}

void tessarin_n64_runtime_gui_prepare(tessarin_n64_runtime_gui_state *state, int preset, const char *roms_dir) {
  tessarin_n64_runtime_gui_state_defaults(state);
  // Presets other than 1 to 4, including 0, take the default branch and open the main screen.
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
      // The capture starts from controller 1's current key map rather than an empty one.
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
  // Set before listing, so list_roms can replace READY with its no-ROM or cut-list message.
  tessarin_n64_runtime_gui_set_status(state, "READY");
  tessarin_n64_runtime_gui_list_roms(state, roms_dir);
  tessarin_n64_runtime_cart_catalog_scan(&state->cart_catalog);
  if (preset == 2 && state->cart_catalog.count > 0) {
    // Slot values count from 1, so 1 selects the first catalog entry; slot 0 gets it only when the
    // catalog has one.
    state->slot_carts[0] = 1;
  }
}

const char *tessarin_n64_runtime_gui_rom_path(const tessarin_n64_runtime_gui_state *state) {
  // A non-empty rom_unlisted is the choice, whatever rom_selected holds.
  if (state->rom_unlisted[0] != '\0') {
    return state->rom_unlisted;
  }
  // Guards against an empty list or an out-of-range selection.
  if (state->rom_count <= 0 || state->rom_selected < 0 || state->rom_selected >= state->rom_count) {
    return nullptr;
  }
  return state->rom_paths[state->rom_selected];
}

const char *tessarin_n64_runtime_gui_rom_name(const tessarin_n64_runtime_gui_state *state) {
  const char *path = tessarin_n64_runtime_gui_rom_path(state);
  if (path == nullptr) {
    return "<NO ROM>";
  }
  // For example, "roms/Game.z64" yields "Game.z64"; a path with no '/' is returned whole.
  const char *slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}
