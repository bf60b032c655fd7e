// The N64 setup menu's settings loader on any file content, against a menu
// with two listed ROMs, a third ROM file past the list's cut and two carts.
// Whatever it reads, the state stays one the menu can show and save, and
// what the save writes back loads to the same settings.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "n64_runtime/menu_config.h"
#include "n64_runtime/menu_state.h"

namespace fs = std::filesystem;

namespace {

using gui_state = tessarin_n64_runtime_gui_state;

std::string g_dir;
std::unique_ptr<gui_state> g_template;
std::unique_ptr<gui_state> g_state;
std::unique_ptr<gui_state> g_again;

void check_that(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}
#define check(condition) check_that((condition), #condition)

bool same_keymap(const tessarin_n64_runtime_keymap &a, const tessarin_n64_runtime_keymap &b) {
  char ta[512];
  char tb[512];
  tessarin_n64_runtime_keymap_format(&a, ta, sizeof ta);
  tessarin_n64_runtime_keymap_format(&b, tb, sizeof tb);
  return std::strcmp(ta, tb) == 0;
}

bool same_hotkeys(const tessarin_n64_runtime_hotkeys &a, const tessarin_n64_runtime_hotkeys &b) {
  char ta[640];
  char tb[640];
  tessarin_n64_runtime_hotkeys_format(&a, ta, sizeof ta);
  tessarin_n64_runtime_hotkeys_format(&b, tb, sizeof tb);
  return std::strcmp(ta, tb) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::error_code error;
  const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
  g_dir = (base / ("fuzz_n64_menu_config-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
              .string();
  fs::create_directories(g_dir + "/roms");
  // A ROM file the list leaves out: "rom=" may still choose it.
  std::ofstream(g_dir + "/roms/Gamma.z64", std::ios::binary) << "N64";
  // The ROM paths are relative to the working folder.
  fs::current_path(g_dir);
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(g_dir, ignored);
  });
  g_template = std::make_unique<gui_state>();
  g_state = std::make_unique<gui_state>();
  g_again = std::make_unique<gui_state>();
  tessarin_n64_runtime_gui_state_defaults(g_template.get());
  std::snprintf(g_template->rom_paths[0], sizeof g_template->rom_paths[0], "roms/Alpha.z64");
  std::snprintf(g_template->rom_paths[1], sizeof g_template->rom_paths[1], "roms/Beta.N64");
  g_template->rom_count = 2;
  g_template->rom_found = 3;
  std::snprintf(g_template->cart_catalog.rom_paths[0], sizeof g_template->cart_catalog.rom_paths[0], "roms/Red.gb");
  std::snprintf(g_template->cart_catalog.rom_paths[1], sizeof g_template->cart_catalog.rom_paths[1],
                "/carts/roms/Blue.gbc");
  g_template->cart_catalog.count = 2;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  {
    std::ofstream file("input.conf", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    check(static_cast<bool>(file));
  }
  gui_state &state = *g_state;
  state = *g_template;
  tessarin_n64_runtime_gui_config_load(&state, "input.conf");

  for (const std::int32_t mode : state.controller_modes) {
    check(mode == tessarin_n64_runtime_gui_mode_custom || mode == tessarin_n64_runtime_gui_mode_auto);
  }
  check(state.rom_selected >= 0 && state.rom_selected < state.rom_count);
  check(state.rom_unlisted[0] == '\0' || std::strcmp(state.rom_unlisted, "roms/Gamma.z64") == 0);
  for (const std::uint32_t cart : state.slot_carts) {
    check(cart <= state.cart_catalog.count);
  }
  // What the menu shows and hands on stays within the parsers' reach.
  for (const tessarin_n64_runtime_keymap &map : state.keymaps) {
    char spec[512];
    tessarin_n64_runtime_keymap_format(&map, spec, sizeof spec);
    tessarin_n64_runtime_keymap back{};
    check(tessarin_n64_runtime_keymap_parse(spec, &back) && same_keymap(back, map));
  }

  // Written back and read again: the same settings.
  check(tessarin_n64_runtime_gui_config_save(&state, "saved.conf"));
  check(!fs::exists("saved.conf.part"));
  gui_state &again = *g_again;
  again = *g_template;
  tessarin_n64_runtime_gui_config_load(&again, "saved.conf");
  check(std::memcmp(again.controller_modes, state.controller_modes, sizeof state.controller_modes) == 0);
  for (int i = 0; i < tessarin_n64_runtime_gui_controllers; ++i) {
    check(same_keymap(again.keymaps[i], state.keymaps[i]));
  }
  check(same_hotkeys(again.hotkeys, state.hotkeys));
  // The choice: the listed ROM, or the one past the cut while that is set.
  check(std::strcmp(tessarin_n64_runtime_gui_rom_path(&again), tessarin_n64_runtime_gui_rom_path(&state)) == 0);
  check(std::memcmp(again.slot_carts, state.slot_carts, sizeof state.slot_carts) == 0);
  return 0;
}
