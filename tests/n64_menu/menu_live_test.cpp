// The setup menu as the user runs it: the program started with no argument
// (or --menu) in a working folder, its window on a private X server, keys
// typed through the X server with xdotool, the window read back from the
// screen and the settings file read after every change.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "n64_runtime/hotkeys.h"
#include "n64_runtime/keymap.h"
#include "platform/clock.h"
#include "tests/n64_menu/menu_support.h"
#include "tests/support/test_env.h"
#include "tests/transfer_pak/gb_fixture.h"

namespace fs = std::filesystem;
using namespace menu_test;

namespace {

const std::string custom_map =
    "-1|1:30:0,1:31:0,1:32:0,1:33:0,1:34:0,1:35:0,1:36:0,1:37:0,1:38:0,1:39:0,1:20:0,1:26:0,1:8:0,1:21:0,1:23:0,"
    "1:28:0,1:24:0,1:18:0";

class n64_menu_live : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = missing_tools();
    if (!missing.empty()) GTEST_SKIP() << "missing " << missing;
    space_.add_n64_rom("Alpha.z64");
    space_.add_n64_rom("Beta.v64");
    red_ = space_.add_cart("Red.gb");
    blue_ = space_.add_cart("Blue.gbc", true);
    roms_ = space_.listed_roms();
    ASSERT_EQ(roms_.size(), 2u);
  }

  static std::string name_of(const std::string &path) { return path.substr(path.rfind('/') + 1); }

  // Waits for the window to show `layout`.
  void expect_screen(live_menu &menu, const screen_layout &layout) {
    std::string difference;
    EXPECT_TRUE(menu.wait_screen(paint(layout), &difference)) << difference << menu.failure();
  }
  // Waits for the settings file line `key` to read `value` ("<none>" for no
  // such line).
  void expect_saved(live_menu &menu, const std::string &key, const std::string &value) {
    std::string last;
    EXPECT_TRUE(menu.wait_config([&](const std::string &text) { return config_value(text, key) == value; }, &last))
        << key << " should be " << value << "; the file is:\n"
        << last << menu.failure();
  }
  // Escape on the main screen ends the menu, which saves once more.
  void quit_from_main(live_menu &menu) {
    menu.keys({"Escape"});
    const program_result run = menu.finish();
    EXPECT_TRUE(run.exited && run.exit_code == 0) << describe_run(run);
    EXPECT_FALSE(fs::exists(space_.path("n64_runtime.conf.part")));
  }

  static tessarin_n64_runtime_hotkeys no_hotkeys() {
    tessarin_n64_runtime_hotkeys set;
    tessarin_n64_runtime_hotkeys_defaults(&set);
    return set;
  }
  static tessarin_n64_runtime_keymap default_map() {
    tessarin_n64_runtime_keymap map;
    tessarin_n64_runtime_keymap_defaults(&map);
    return map;
  }

  workspace space_;
  std::string red_;
  std::string blue_;
  std::vector<std::string> roms_;
};

#define START_MENU(menu, ...)                        \
  live_menu menu(space_ __VA_OPT__(, ) __VA_ARGS__); \
  ASSERT_TRUE(menu.ready()) << menu.failure()

TEST_F(n64_menu_live, main_rows_wrap_and_left_right_pick_the_rom) {
  START_MENU(menu, {"--menu"});
  expect_screen(menu, main_screen(0, name_of(roms_[0]), "READY"));
  menu.keys({"Up"});
  expect_screen(menu, main_screen(3, name_of(roms_[0]), "READY"));
  menu.keys({"Down"});
  expect_screen(menu, main_screen(0, name_of(roms_[0]), "READY"));
  EXPECT_FALSE(space_.config_exists()) << "moving saves nothing";
  menu.keys({"Down", "Down", "Down", "Down", "Right"});
  expect_saved(menu, "rom=", roms_[1]);
  expect_screen(menu, main_screen(0, name_of(roms_[1]), "ROM SELECTED"));
  menu.keys({"Right"});
  expect_saved(menu, "rom=", roms_[0]);
  menu.keys({"Left"});
  expect_saved(menu, "rom=", roms_[1]);
  // Row 3 opens the emulator keys; Escape comes back to row 0.
  menu.keys({"Up", "Return"});
  expect_screen(menu, hotkeys_screen(0, no_hotkeys(), false, false));
  menu.keys({"Escape"});
  expect_screen(menu, main_screen(0, name_of(roms_[1]), "ROM SELECTED"));
  quit_from_main(menu);
  EXPECT_EQ(config_value(space_.config(), "rom="), roms_[1]);
}

TEST_F(n64_menu_live, profiles_toggle_and_carts_step_with_every_change_saved) {
  START_MENU(menu);
  menu.keys({"Down", "Return", "Up"});
  expect_screen(menu, list_screen(1, 4, {"AUTO", "AUTO", "AUTO", "AUTO"}));
  menu.keys({"Up", "Right"});
  expect_saved(menu, "controller4=", "1");
  expect_screen(menu, list_screen(1, 3, {"AUTO", "AUTO", "AUTO", "CUSTOM"}));
  menu.keys({"Left"});
  expect_saved(menu, "controller4=", "2");
  menu.keys({"Down", "Down", "Left"});
  expect_saved(menu, "controller1=", "1");

  menu.keys({"Escape", "Down", "Down", "Return", "Down", "Right"});
  expect_saved(menu, "slot2=", red_);
  menu.keys({"Right"});
  expect_saved(menu, "slot2=", blue_);
  menu.keys({"Right"});
  expect_saved(menu, "slot2=", "<none>");
  menu.keys({"Left"});
  expect_saved(menu, "slot2=", blue_);
  expect_screen(menu, list_screen(2, 1, {"OFF", "Blue.gbc", "OFF", "OFF"}));
  menu.keys({"Up", "Up", "Return"});  // BACK
  expect_screen(menu, main_screen(0, name_of(roms_[0]), "TRANSFER CART SELECTED"));
  quit_from_main(menu);
  const std::string saved = space_.config();
  EXPECT_EQ(config_value(saved, "controller1="), "1");
  EXPECT_EQ(config_value(saved, "controller4="), "2");
  EXPECT_EQ(config_value(saved, "slot2="), blue_);
  EXPECT_EQ(config_value(saved, "slot1="), "<none>");
}

TEST_F(n64_menu_live, eighteen_keys_make_a_custom_map_one_held_key_at_a_time) {
  START_MENU(menu);
  menu.keys({"Down", "Return", "Down", "Return"});
  expect_screen(menu, capture_screen(1, 0, default_map(), false));
  // A key pressed while the captured one is still held is not taken.
  menu.key_down("1");
  menu.key_down("a");
  menu.key_up("a");
  tessarin_n64_runtime_keymap held = default_map();
  held.bindings[0] = {1, 30, 0};
  expect_screen(menu, capture_screen(1, 0, held, true));
  menu.key_up("1");
  menu.keys({"2", "3", "4", "5", "6", "7", "8", "9", "0", "q", "w", "e", "r", "t", "y", "u", "o"});
  expect_saved(menu, "keymap2=", custom_map);
  expect_saved(menu, "controller2=", "1");
  expect_screen(menu, list_screen(1, 1, {"AUTO", "CUSTOM", "AUTO", "AUTO"}));
  EXPECT_EQ(config_value(space_.config(), "keymap1="), default_keymap_spec);
  menu.keys({"Escape"});
  expect_screen(menu, main_screen(0, name_of(roms_[0]), "CONTROLLER 2 CONFIG SAVED"));
  quit_from_main(menu);
  EXPECT_EQ(config_value(space_.config(), "keymap2="), custom_map);
}

TEST_F(n64_menu_live, escape_cancels_a_capture_and_keeps_the_map) {
  START_MENU(menu);
  menu.keys({"Down", "Return", "Down", "Down", "Return", "a", "b", "c"});
  tessarin_n64_runtime_keymap partial = default_map();
  partial.bindings[0] = {1, 4, 0};
  partial.bindings[1] = {1, 5, 0};
  partial.bindings[2] = {1, 6, 0};
  expect_screen(menu, capture_screen(2, 3, partial, false));
  menu.keys({"Escape"});
  expect_screen(menu, list_screen(1, 2, {"AUTO", "AUTO", "AUTO", "AUTO"}));
  EXPECT_FALSE(space_.config_exists()) << "a cancelled capture saves nothing";
  // Back on controller 3's row: its profile toggles, its map is the old one.
  menu.keys({"Right"});
  expect_saved(menu, "controller3=", "1");
  EXPECT_EQ(config_value(space_.config(), "keymap3="), default_keymap_spec);
  menu.keys({"Escape"});
  expect_screen(menu, main_screen(0, name_of(roms_[0]), "CONTROLLER PROFILE CHANGED"));
  quit_from_main(menu);
}

TEST_F(n64_menu_live, hotkey_arming_binds_escape_and_delete_clears_it) {
  START_MENU(menu);
  menu.keys({"Up", "Return", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down"});
  expect_screen(menu, hotkeys_screen(8, no_hotkeys(), false, false));
  menu.keys({"Return"});
  expect_screen(menu, hotkeys_screen(8, no_hotkeys(), true, false));
  menu.keys({"Escape"});
  expect_saved(menu, "hotkeys=", hotkeys_spec({{8, "1:41:0:-1"}}));
  tessarin_n64_runtime_hotkeys bound = no_hotkeys();
  bound.hotkeys[8] = {1, 41, 0, -1};
  expect_screen(menu, hotkeys_screen(8, bound, false, false));
  menu.keys({"Delete"});
  expect_saved(menu, "hotkeys=", hotkeys_spec());
  // Up from row 0 wraps to BACK, where Delete does nothing.
  menu.keys({"Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up"});
  expect_screen(menu, hotkeys_screen(27, no_hotkeys(), false, false));
  menu.keys({"Delete", "Up", "Return", "F9"});
  expect_saved(menu, "hotkeys=", hotkeys_spec({{26, "1:66:0:-1"}}));
  menu.keys({"Escape"});
  expect_screen(menu, main_screen(0, name_of(roms_[0]), "READY"));
  quit_from_main(menu);
  EXPECT_EQ(config_value(space_.config(), "hotkeys="), hotkeys_spec({{26, "1:66:0:-1"}}));
}

TEST_F(n64_menu_live, empty_roms_folder_shows_no_rom_and_left_right_save_nothing) {
  fs::remove(space_.path(roms_[0]));
  fs::remove(space_.path(roms_[1]));
  START_MENU(menu);
  expect_screen(menu, main_screen(0, "<NO ROM>", "NO N64 ROMS IN ROMS/"));
  menu.keys({"Right", "Left", "Down", "Return"});
  expect_screen(menu, list_screen(1, 0, {"AUTO", "AUTO", "AUTO", "AUTO"}));
  EXPECT_FALSE(space_.config_exists());
  menu.keys({"Escape"});
  expect_screen(menu, main_screen(0, "<NO ROM>", "NO N64 ROMS IN ROMS/"));
  quit_from_main(menu);
  EXPECT_EQ(space_.config(), config_text{}.text()) << "saved on leaving, without a rom line";
}

// Opening and closing the menu keeps a stored ROM that the cut list leaves
// out; the screen names it and says that the list is cut.
TEST_F(n64_menu_live, a_stored_rom_past_the_cut_survives_opening_and_closing) {
  for (int i = 0; i < 130; ++i) space_.add_n64_rom("Zz" + std::to_string(1000 + i) + ".n64");
  const std::vector<std::string> listed = space_.listed_roms();
  ASSERT_EQ(listed.size(), 132u);
  config_text file;
  file.rom = listed.back();
  space_.write_config(file.text());
  START_MENU(menu);
  expect_screen(menu, main_screen(0, name_of(file.rom), "FIRST 128 OF 132 ROMS LISTED"));
  quit_from_main(menu);
  EXPECT_EQ(space_.config(), file.written());
}

// The settings are read at start and written back, in order and without
// the lines that meant nothing, when a quit request arrives (SIGTERM, which
// SDL turns into one). SDL's software renderer on the X server's own
// framebuffer loads no GL driver, so this run is checked for leaks.
TEST_F(n64_menu_live, settings_load_at_start_and_save_on_a_quit_request) {
  config_text expected;
  expected.rom = roms_[1];
  expected.modes[1] = 1;
  expected.keymaps[1] = custom_map;
  expected.hotkeys = hotkeys_spec({{0, "1:69:0:-1"}});
  expected.slots[0] = blue_;
  std::string file = "# old\r\nslot1=" + blue_ + "\r\nvolume=4\r\nkeymap2=" + custom_map +
                     "\r\ncontroller2=1\r\ncontroller3=9\r\nhotkeys=" + expected.hotkeys + "\r\nrom=" + roms_[1] +
                     "\r\nslot3=roms/Gone.gb\r\n";
  space_.write_config(file);
  START_MENU(menu, {}, {"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0", "ASAN_OPTIONS=detect_leaks=1"});
  expect_screen(menu, main_screen(0, name_of(roms_[1]), "READY"));
  menu.keys({"Down", "Return"});
  expect_screen(menu, list_screen(1, 0, {"AUTO", "CUSTOM", "AUTO", "AUTO"}));
  menu.keys({"Escape", "Down", "Down", "Return"});
  expect_screen(menu, list_screen(2, 0, {"Blue.gbc", "OFF", "OFF", "OFF"}));
  EXPECT_EQ(space_.config(), file) << "nothing changed yet";
  const program_result run = menu.terminate();
  EXPECT_TRUE(run.exited && run.exit_code == 0) << describe_run(run);
  EXPECT_EQ(space_.config(), expected.text());
}

// A save that cannot finish leaves the old file whole, and the menu goes on:
// each change says on its screen that it was not saved, every failed save
// is reported on standard error, and leaving with the settings unsaved ends
// with its own exit code.
TEST_F(n64_menu_live, failed_saves_say_so_and_keep_the_old_file) {
  const std::string file = "rom=" + roms_[1] + "\ncontroller1=1\n";
  space_.write_config(file);
  fs::create_directory(space_.path("n64_runtime.conf.part"));
  START_MENU(menu);
  expect_screen(menu, main_screen(0, name_of(roms_[1]), "READY"));
  menu.keys({"Right"});
  expect_screen(menu, main_screen(0, name_of(roms_[0]), "ROM NOT SAVED"));
  menu.keys({"Down", "Return", "Right"});
  expect_screen(menu, list_screen(1, 0, {"AUTO", "AUTO", "AUTO", "AUTO"}, "CONTROLLER PROFILE NOT SAVED"));
  // A whole key map for controller 2.
  menu.keys({"Down", "Return", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "q", "w", "e", "r", "t", "y", "u",
             "o"});
  expect_screen(menu, list_screen(1, 1, {"AUTO", "CUSTOM", "AUTO", "AUTO"}, "CONTROLLER 2 CONFIG NOT SAVED"));
  menu.keys({"Escape", "Down", "Down", "Return", "Right"});
  expect_screen(menu, list_screen(2, 0, {"Red.gb", "OFF", "OFF", "OFF"}, "TRANSFER CART NOT SAVED"));
  EXPECT_EQ(space_.config(), file);
  menu.keys({"Escape"});
  expect_screen(menu, main_screen(0, name_of(roms_[0]), "TRANSFER CART NOT SAVED"));
  menu.keys({"Escape"});
  const program_result run = menu.finish();
  EXPECT_TRUE(run.exited && run.exit_code == 34) << describe_run(run);
  EXPECT_EQ(space_.config(), file);
  // Four changes and the save on leaving.
  std::size_t reports = 0;
  const std::string line = "N64 Runtime GUI: settings not saved to n64_runtime.conf: ";
  for (std::size_t at = run.err.find(line); at != std::string::npos; at = run.err.find(line, at + 1)) ++reports;
  EXPECT_EQ(reports, 5u) << run.err;
}

// Joysticks reach the running menu through a preloaded library that
// attaches SDL virtual joysticks inside it and moves them as told.
class n64_menu_live_joystick : public n64_menu_live {
 protected:
  std::vector<std::string> environment() const {
    return {"LD_PRELOAD=" + test_env::library("n64_menu_joystick_shim"),
            "TESSARIN_TEST_JOYSTICK_SCRIPT=" + space_.path("joystick.script"),
            "TESSARIN_TEST_JOYSTICK_LOG=" + space_.path("joystick.log"),
            // The preloaded library comes before the sanitizer runtime.
            "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
  }
  // Appends one script line and waits until the menu applied it.
  void joystick(const std::string &line) {
    std::string script = gb_fixture::read(space_.path("joystick.script"));
    if (script == "<missing>") script.clear();
    gb_fixture::write(space_.path("joystick.script"), script + line + "\n");
    ++sent_;
    const std::uint64_t end = platform::ticks_ms() + wait_limit_ms;
    std::string log;
    for (;;) {
      log = gb_fixture::read(space_.path("joystick.log"));
      if (static_cast<int>(std::count(log.begin(), log.end(), '\n')) >= sent_) break;
      ASSERT_LT(platform::ticks_ms(), end) << "the menu did not apply \"" << line << "\"; log:\n" << log;
      platform::sleep_ms(10);
    }
    const std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
    ASSERT_EQ(last, "ok " + line + "\n");
  }
  int sent_ = 0;
};

TEST_F(n64_menu_live_joystick, joystick_inputs_make_a_map_and_a_hotkey_in_the_running_menu) {
  if (!fs::exists(test_env::library("n64_menu_joystick_shim"))) GTEST_SKIP() << "joystick library not built";
  gb_fixture::write(space_.path("joystick.script"), "");
  START_MENU(menu, {}, environment());
  ASSERT_NO_FATAL_FAILURE(joystick("attach"));
  menu.keys({"Down", "Return", "Return"});
  expect_screen(menu, capture_screen(0, 0, default_map(), false));
  ASSERT_NO_FATAL_FAILURE(joystick("button 0 3 1"));
  tessarin_n64_runtime_keymap map = default_map();
  map.bindings[0] = {2, 3, 0};
  expect_screen(menu, capture_screen(0, 0, map, true));
  ASSERT_NO_FATAL_FAILURE(joystick("button 0 3 0"));
  ASSERT_NO_FATAL_FAILURE(joystick("hat 0 1 8"));
  ASSERT_NO_FATAL_FAILURE(joystick("hat 0 1 0"));
  map.bindings[1] = {4, 1, 8};
  expect_screen(menu, capture_screen(0, 2, map, false));
  menu.keys({"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "q", "w", "e", "r", "t", "y"});
  expect_saved(menu, "keymap1=",
               "0|2:3:0,4:1:8,1:30:0,1:31:0,1:32:0,1:33:0,1:34:0,1:35:0,1:36:0,1:37:0,1:38:0,1:39:0,1:20:0,1:26:0,"
               "1:8:0,1:21:0,1:23:0,1:28:0");
  expect_saved(menu, "controller1=", "1");

  // A second joystick plugged in now; its axis becomes the Stop hotkey.
  ASSERT_NO_FATAL_FAILURE(joystick("attach"));
  menu.keys({"Escape", "Up", "Return", "Return"});
  expect_screen(menu, hotkeys_screen(0, no_hotkeys(), true, false));
  ASSERT_NO_FATAL_FAILURE(joystick("axis 1 2 -32768"));
  ASSERT_NO_FATAL_FAILURE(joystick("axis 1 2 0"));
  expect_saved(menu, "hotkeys=", hotkeys_spec({{0, "3:2:-1:1"}}));
  // Unplugged joysticks are let go; the menu carries on.
  ASSERT_NO_FATAL_FAILURE(joystick("detach 1"));
  ASSERT_NO_FATAL_FAILURE(joystick("detach 0"));
  menu.keys({"Escape"});
  expect_screen(menu, main_screen(0, name_of(roms_[0]), "CONTROLLER 1 CONFIG SAVED"));
  quit_from_main(menu);
}

}  // namespace
