// The setup menu's settings file: what a load takes from each kind of line,
// what a save writes, saves that cannot finish, and damaged files.
#include "n64_runtime/menu_config.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "n64_runtime/menu.h"
#include "n64_runtime/menu_state.h"
#include "platform/environment.h"
#include "tests/n64_menu/menu_support.h"
#include "tests/transfer_pak/gb_fixture.h"

namespace fs = std::filesystem;
using namespace menu_test;

namespace {

using gui_state = tessarin_n64_runtime_gui_state;

// A device-0 map of 18 entries, used wherever a file must carry a valid key map.
const std::string custom_map =
    "0|2:1:0,2:2:0,3:0:-1,3:0:1,4:0:1,4:0:2,4:0:4,4:0:8,1:4:0,1:5:0,1:6:0,1:7:0,1:8:0,1:9:0,1:10:0,1:11:0,1:12:0,"
    "1:13:0";
// Built from three entries by the shared helper. Its text has 27 comma-separated entries, since
// dropping the last one below leaves the 26 that a load refuses.
const std::string custom_hotkeys = hotkeys_spec({{0, "1:41:0:-1"}, {8, "1:69:0:-1"}, {9, "2:3:0:0"}});

std::string keymap_spec(const tessarin_n64_runtime_keymap &map) {
  // 512 bytes is well above the longest formatted map, so the text is never cut here.
  char text[512];
  tessarin_n64_runtime_keymap_format(&map, text, sizeof text);
  return text;
}

std::string hotkeys_text(const tessarin_n64_runtime_hotkeys &set) {
  char text[640];
  tessarin_n64_runtime_hotkeys_format(&set, text, sizeof text);
  return text;
}

// The settings of a state, one per line, for whole-state comparisons.
std::string settings(const gui_state &state) {
  // Whole states are compared as this text, so a failing check prints each differing setting on
  // its own line.
  std::ostringstream text;
  text << "rom_selected " << state.rom_selected << "\n";
  for (int i = 0; i < 4; ++i) {
    text << "mode" << i + 1 << " " << state.controller_modes[i] << "\nkeymap" << i + 1 << " "
         << keymap_spec(state.keymaps[i]) << "\n";
  }
  text << "hotkeys " << hotkeys_text(state.hotkeys) << "\n";
  for (int i = 0; i < 4; ++i) text << "slot" << i + 1 << " " << state.slot_carts[i] << "\n";
  return text.str();
}

// A working folder with two N64 ROMs and a cart in each cart root.
class n64_menu_config : public ::testing::Test {
 protected:
  // cwd_ is declared after space_, so the folder exists before the guard enters it. red_ and blue_
  // hold the paths add_cart returns, later used as slot values.
  n64_menu_config() : cwd_(space_.dir().root()) {
    space_.add_n64_rom("Alpha.z64");
    space_.add_n64_rom("Beta.N64");
    red_ = space_.add_cart("Red.gb");
    blue_ = space_.add_cart("Blue.gbc", true);
    // The extra cart root is set for each test and cleared in the destructor, so no later test
    // inherits it.
    platform::environment_set("GB_RUNTIME_ROOT", space_.path("gbroot").c_str());
  }
  ~n64_menu_config() override { platform::environment_set("GB_RUNTIME_ROOT", nullptr); }

  // The state the menu has before it loads the file.
  std::unique_ptr<gui_state> fresh() const {
    auto state = std::make_unique<gui_state>();
    // Before any load this gives the listing the first test checks: two ROMs and two catalogued
    // carts.
    tessarin_n64_runtime_gui_prepare(state.get(), 0, "roms");
    return state;
  }
  std::unique_ptr<gui_state> loaded(const std::string &text) const {
    // The file name is relative, so the file lands in the working folder the guard entered.
    space_.write_config(text);
    auto state = fresh();
    tessarin_n64_runtime_gui_config_load(state.get(), "n64_runtime.conf");
    return state;
  }
  // Index of a listed ROM, -1 when it is not listed.
  static int rom_index(const gui_state &state, const std::string &path) {
    for (int i = 0; i < state.rom_count; ++i) {
      if (path == state.rom_paths[i]) return i;
    }
    return -1;
  }
  // 1-based cart index of a catalog path.
  static unsigned cart_index(const gui_state &state, const std::string &path) {
    // find gives a 0-based index. A find of -1 becomes 0, the value a slot without a cart holds.
    return static_cast<unsigned>(tessarin_n64_runtime_cart_catalog_find(&state.cart_catalog, path.c_str()) + 1);
  }

  workspace space_;
  cwd_guard cwd_;
  std::string red_;
  std::string blue_;
};

TEST_F(n64_menu_config, fixture_lists_both_roms_and_both_carts) {
  auto state = fresh();
  ASSERT_EQ(state->rom_count, 2);
  ASSERT_EQ(state->cart_catalog.count, 2u);
  EXPECT_EQ(cart_index(*state, red_), 1u) << "the working folder's roms come first";
  EXPECT_EQ(cart_index(*state, blue_), 2u);
}

// Each case: the file's text, and what it must change in the fresh state.
struct load_case {
  const char *name;
  std::function<std::string(const std::string &red, const std::string &blue)> file;
  std::function<void(gui_state &state, const std::string &red, const std::string &blue)> change;
};

// Each case starts a fresh state, applies its change to build the expected one, and loads its file
// into another fresh state. All settings must then match, and the status must stay READY.
TEST_F(n64_menu_config, load_applies_valid_lines_and_skips_the_others) {
  const std::vector<load_case> cases = {
      {"controller 2 custom with its map, controller 3 holding 7",
       [](auto &, auto &) { return "controller2=1\nkeymap2=" + custom_map + "\ncontroller3=7\n"; },
       [](gui_state &s, auto &, auto &) {
         // controller3=7 is not taken, so only controller 2 and its map change.
         s.controller_modes[1] = 1;
         ASSERT_TRUE(tessarin_n64_runtime_keymap_parse(custom_map.c_str(), &s.keymaps[1]));
       }},
      {"controller values are read like atoi",
       [](auto &, auto &) { return std::string("controller1=1junk\ncontroller2=0\ncontroller3=-1\ncontroller4= 1\n"); },
       [](gui_state &s, auto &, auto &) {
         // "1junk" and " 1" read as 1. "-1" is not taken, and controller2=0 leaves the state as it
         // was.
         s.controller_modes[0] = 1;
         s.controller_modes[3] = 1;
       }},
      {"a key map of 17 entries, one with a trailing blank, one for controller 5",
       [](auto &, auto &) {
         // Cutting at the last comma leaves 17 entries. That line, the map with a trailing blank,
         // and the maps for controllers 5 and 0 are all refused, so nothing changes.
         const std::string seventeen = custom_map.substr(0, custom_map.rfind(','));
         return "keymap1=" + seventeen + "\nkeymap2=" + custom_map + " \nkeymap5=" + custom_map +
                "\nkeymap0=" + custom_map + "\n";
       },
       [](gui_state &, auto &, auto &) {}},
      {"a rom line after a blank, keys in capitals, slots 0 and 5",
       [](auto &red, auto &) {
         // Keys are matched exactly: the leading blank, the capitals, and slots 0 and 5 all leave
         // the state unchanged.
         return " rom=roms/Beta.N64\nROM=roms/Beta.N64\nCONTROLLER1=1\nKeymap1=" + custom_map + "\nslot0=" + red +
                "\nslot5=" + red + "\nSLOT1=" + red + "\n";
       },
       [](gui_state &, auto &, auto &) {}},
      {"the chosen ROM and carts by path",
       [](auto &red, auto &blue) { return "rom=roms/Beta.N64\nslot1=" + blue + "\nslot4=" + red + "\n"; },
       [](gui_state &s, auto &red, auto &blue) {
         // Slot values are cart paths, stored as their 1-based catalog index.
         s.rom_selected = rom_index(s, "roms/Beta.N64");
         s.slot_carts[0] = cart_index(s, blue);
         s.slot_carts[3] = cart_index(s, red);
       }},
      {"a ROM no longer there keeps the first, a cart no longer listed keeps OFF",
       [](auto &, auto &) { return std::string("rom=roms/Gone.z64\nslot2=roms/Gone.gb\nslot3=Red.gb\n"); },
       [](gui_state &, auto &, auto &) {}},
      {"paths are compared exactly",
       [](auto &red, auto &) { return "rom=roms/beta.n64\nrom=roms/Beta.N64 \nslot1=" + red + "x\n"; },
       [](gui_state &, auto &, auto &) {}},
      {"hotkeys: a valid set, then 26 entries and a trailing blank",
       [](auto &, auto &) {
         // Dropping the last entry leaves 26. That line and the default set with a trailing blank
         // are refused, so only the first line counts.
         const std::string twenty_six = custom_hotkeys.substr(0, custom_hotkeys.rfind(','));
         return "hotkeys=" + custom_hotkeys + "\nhotkeys=" + twenty_six + "\nhotkeys=" + hotkeys_spec() + " \n";
       },
       [](gui_state &s, auto &, auto &) {
         ASSERT_TRUE(tessarin_n64_runtime_hotkeys_parse(custom_hotkeys.c_str(), &s.hotkeys));
       }},
      {"a later valid value wins, a later invalid one does not",
       [](auto &red, auto &blue) {
         // A later valid line replaces an earlier one: keymap3 ends at the default map, rom at
         // Alpha and slot1 at blue. The invalid controller2=3, keymap4=junk, rom=roms/None.z64 and
         // slot1=nothing each keep the value before them.
         return "controller1=1\ncontroller1=2\ncontroller2=1\ncontroller2=3\nkeymap3=" + custom_map +
                "\nkeymap3=" + default_keymap_spec + "\nkeymap4=" + custom_map +
                "\nkeymap4=junk\nrom=roms/Beta.N64\nrom=roms/Alpha.z64\n" + "rom=roms/None.z64\nslot1=" + red +
                "\nslot1=" + blue + "\nslot1=nothing\n";
       },
       [](gui_state &s, auto &, auto &blue) {
         s.controller_modes[1] = 1;
         ASSERT_TRUE(tessarin_n64_runtime_keymap_parse(custom_map.c_str(), &s.keymaps[3]));
         s.rom_selected = rom_index(s, "roms/Alpha.z64");
         s.slot_carts[0] = cart_index(s, blue);
       }},
      {"unknown keys, comments and empty lines around a valid line",
       [](auto &, auto &) { return std::string("# comment\n\nvolume=3\ncontroller=1\ncontroller4=1\n=\n"); },
       [](gui_state &s, auto &, auto &) { s.controller_modes[3] = 1; }},
      {"a file cut inside a key map",
       [](auto &, auto &) {
         config_text file;
         file.rom = "roms/Beta.N64";
         file.modes[0] = 1;
         file.keymaps[0] = custom_map;
         std::string text = file.text();
         // Cutting 40 characters after the start of "keymap1=" leaves the map unfinished, yet the
         // rom and controller lines before it are still taken.
         return text.substr(0, text.find("keymap1=") + 40);
       },
       [](gui_state &s, auto &, auto &) {
         s.rom_selected = rom_index(s, "roms/Beta.N64");
         s.controller_modes[0] = 1;
       }},
      {"a last line without a line end", [](auto &, auto &) { return "keymap2=" + custom_map; },
       [](gui_state &s, auto &, auto &) {
         // A last line without a line end is read all the same.
         ASSERT_TRUE(tessarin_n64_runtime_keymap_parse(custom_map.c_str(), &s.keymaps[1]));
       }},
  };
  for (const load_case &c : cases) {
    SCOPED_TRACE(c.name);
    auto expected = fresh();
    c.change(*expected, red_, blue_);
    auto state = loaded(c.file(red_, blue_));
    EXPECT_EQ(settings(*state), settings(*expected)) << "file:\n" << space_.config();
    EXPECT_STREQ(state->status, "READY");
  }
}

// 130 ROMs besides the fixture's two, made in falling order with names in
// both cases, so that neither the making nor the folder order is the
// listing's; a folder with a ROM's name is no ROM.
class n64_menu_many_roms : public n64_menu_config {
 protected:
  n64_menu_many_roms() {
    // i falls from 129 to 0, and even numbers get capitals, so neither the creation order nor a
    // byte-wise name order matches the listing.
    for (int i = 129; i >= 0; --i) {
      char name[32];
      std::snprintf(name, sizeof name, "%s%03d.v64", i % 2 == 0 ? "GAME" : "game", i);
      space_.add_n64_rom(name);
    }
    // A folder with a ROM's extension, which the listing must skip.
    fs::create_directory(space_.path("roms/Folder.v64"));
    // all_[2] is GAME000 and all_[3] is game001, so the order ignores case; byte order would put
    // every capital name first.
    all_ = space_.listed_roms();
  }
  static std::vector<std::string> listed(const gui_state &state) {
    return std::vector<std::string>(state.rom_paths, state.rom_paths + state.rom_count);
  }
  std::vector<std::string> all_;
};

TEST_F(n64_menu_many_roms, the_list_takes_files_in_name_order_and_says_where_it_is_cut) {
  // The fixture's 2 ROMs plus the 130 made here give 132; the folder is not counted.
  ASSERT_EQ(all_.size(), 132u);
  ASSERT_EQ(all_[2], "roms/GAME000.v64");
  ASSERT_EQ(all_[3], "roms/game001.v64");
  auto state = fresh();
  // Only the first 128 in that order are listed, and the status names both counts.
  EXPECT_EQ(listed(*state), std::vector<std::string>(all_.begin(), all_.begin() + 128));
  EXPECT_EQ(state->rom_selected, 0);
  EXPECT_STREQ(state->status, "FIRST 128 OF 132 ROMS LISTED");

  // Without the cut: the files alone, and the status is the usual one.
  for (std::size_t i = 2; i < all_.size(); ++i) fs::remove(space_.path(all_[i]));
  state = fresh();
  EXPECT_EQ(listed(*state), (std::vector<std::string>{"roms/Alpha.z64", "roms/Beta.N64"}));
  EXPECT_STREQ(state->status, "READY");
}

// A chosen ROM past the cut is still the choice: shown, and written back
// as it was until the user picks another.
TEST_F(n64_menu_many_roms, a_stored_rom_past_the_cut_stays_chosen_until_another_is_picked) {
  // game129 sorts last, past the 128 listed.
  const std::string stored = all_.back();
  auto state = loaded("rom=" + stored + "\n");
  EXPECT_STREQ(tessarin_n64_runtime_gui_rom_name(state.get()), "game129.v64");
  // Saving writes the stored path back even though it is not in the list.
  EXPECT_TRUE(tessarin_n64_runtime_gui_config_save(state.get(), "n64_runtime.conf"));
  EXPECT_EQ(config_value(space_.config(), "rom="), stored);

  for (const auto &[direction, picked] : std::vector<std::pair<int, std::string>>{{+1, all_[0]}, {-1, all_[127]}}) {
    state = loaded("rom=" + stored + "\n");
    // From a choice past the cut, +1 moves to the first listed ROM and -1 to the last listed one.
    // The file already holds the pick, with no save call in between.
    tessarin_n64_runtime_gui_change_selected(state.get(), direction);
    EXPECT_EQ(config_value(space_.config(), "rom="), picked) << "direction " << direction;
    EXPECT_EQ(std::string("roms/") + tessarin_n64_runtime_gui_rom_name(state.get()), picked);
  }

  // Only what the listing would take is kept: a folder, a file of another
  // kind, a path outside roms/ and a ROM that is gone leave the first ROM.
  space_.dir().write("notes.z64", "x");
  space_.dir().write("roms/notes.txt", "x");
  // "roms/../roms/Alpha.z64" names a listed file by another spelling and is still refused, because
  // the text must match a listed path.
  for (const std::string &value : {std::string("roms/Folder.v64"), std::string("roms/notes.txt"),
                                   std::string("notes.z64"), std::string("roms/../roms/Alpha.z64"),
                                   std::string("roms/Gone.z64")}) {
    state = loaded("rom=" + value + "\n");
    EXPECT_STREQ(tessarin_n64_runtime_gui_rom_name(state.get()), "Alpha.z64") << value;
    EXPECT_TRUE(tessarin_n64_runtime_gui_config_save(state.get(), "n64_runtime.conf"));
    // After a refused value, the save writes the first ROM's path, not the refused one.
    EXPECT_EQ(config_value(space_.config(), "rom="), all_[0]) << value;
  }
}

TEST_F(n64_menu_config, line_ends_lf_crlf_and_cr_load_alike) {
  config_text file;
  file.rom = "roms/Beta.N64";
  file.modes[0] = 1;
  file.modes[2] = 1;
  file.keymaps[0] = custom_map;
  file.keymaps[3] = custom_map;
  file.hotkeys = custom_hotkeys;
  file.slots[1] = blue_;
  file.slots[2] = red_;
  const std::string lf = file.text();
  auto with_lf = loaded(lf);
  // Guards against a file equal to the defaults, which would let the line-end checks pass without
  // testing anything.
  ASSERT_NE(settings(*with_lf), settings(*fresh())) << "the file must change something";
  std::string crlf;
  // Every LF becomes CR LF, and the loaded settings must be identical.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(settings(*loaded(crlf)), settings(*with_lf)) << "CR LF";
  std::string cr = lf;
  for (char &c : cr) c = c == '\n' ? '\r' : c;
  // Lines that end in CR alone reach the reader as one line; every value is
  // cut at the first CR, so only the first setting can be taken.
  auto with_cr = loaded(cr);
  // rom= is the first line config_text writes, so it is the only setting checked.
  EXPECT_EQ(with_cr->rom_selected, rom_index(*with_cr, "roms/Beta.N64"));
}

TEST_F(n64_menu_config, damaged_files_leave_the_defaults) {
  // 8192 pattern bytes with a NUL at offset 100 and a line end at 2000, so the reader meets both
  // inside the data.
  std::string garbage = gb_fixture::pattern(8192, 99);
  garbage[100] = '\0';
  garbage[2000] = '\n';
  // The 3000-blank controller line differs from the accepted "controller4= 1" only in the count of
  // blanks, yet it is not taken. A value that starts with NUL reads as empty.
  const std::vector<std::pair<const char *, std::string>> cases = {
      {"binary garbage", garbage},
      {"a 100000-byte line of letters", std::string(100000, 'k')},
      {"a 5000-byte keymap value", "keymap1=" + custom_map + std::string(5000, '1') + "\n"},
      {"a key followed by 3000 blanks and a value",
       "controller1=" + std::string(3000, ' ') + "1\nkeymap1=" + std::string(3000, ' ') + custom_map + "\n"},
      {"NUL bytes inside lines", std::string("controller1=") + '\0' + "1\nrom=" + '\0' + "roms/Beta.N64\n"},
      {"an empty file", ""},
  };
  for (const auto &[name, text] : cases) {
    SCOPED_TRACE(name);
    auto state = loaded(text);
    EXPECT_EQ(settings(*state), settings(*fresh()));
    EXPECT_STREQ(state->status, "READY");
  }
}

TEST_F(n64_menu_config, long_lines_do_not_hide_the_lines_after_them) {
  // A 70000-byte line and 3000 pattern bytes come first, and the lines after them must still be
  // read.
  auto state = loaded(std::string(70000, 'x') + "\n" + gb_fixture::pattern(3000, 5) +
                      "\ncontroller3=1\nkeymap3=" + custom_map + "\n");
  EXPECT_EQ(state->controller_modes[2], 1);
  EXPECT_EQ(keymap_spec(state->keymaps[2]), custom_map);
}

TEST_F(n64_menu_config, missing_file_or_folder_in_its_place_leaves_the_defaults) {
  auto state = fresh();
  // Loading into an existing state with no file, and then with a folder of that name, changes
  // nothing.
  tessarin_n64_runtime_gui_config_load(state.get(), "n64_runtime.conf");
  EXPECT_EQ(settings(*state), settings(*fresh()));
  fs::create_directory(space_.path("n64_runtime.conf"));
  tessarin_n64_runtime_gui_config_load(state.get(), "n64_runtime.conf");
  EXPECT_EQ(settings(*state), settings(*fresh()));
}

TEST_F(n64_menu_config, save_of_the_defaults_writes_the_documented_lines) {
  auto state = fresh();
  EXPECT_TRUE(tessarin_n64_runtime_gui_config_save(state.get(), "n64_runtime.conf"));
  config_text expected;
  // rom_selected starts at 0, so the only value beyond the defaults is the first listed ROM.
  expected.rom = state->rom_paths[0];
  EXPECT_EQ(space_.config(), expected.written());
  // The save goes through a .part work file, which must be gone afterwards.
  EXPECT_FALSE(fs::exists(space_.path("n64_runtime.conf.part")));
}

TEST_F(n64_menu_config, save_writes_slot_lines_only_for_slots_with_a_cart) {
  auto state = fresh();
  state->rom_selected = 1;
  state->controller_modes[1] = 1;
  ASSERT_TRUE(tessarin_n64_runtime_keymap_parse(custom_map.c_str(), &state->keymaps[1]));
  ASSERT_TRUE(tessarin_n64_runtime_hotkeys_parse(custom_hotkeys.c_str(), &state->hotkeys));
  // Slot values are 1-based: 2 is blue_ and 1 is red_, in the catalog order the first test checks.
  state->slot_carts[0] = 2;
  state->slot_carts[2] = 1;
  state->slot_carts[3] = 3;  // above the catalog's count
  // Slot 4 holds 3, past the catalog's two carts, so no slot4 line is expected.
  tessarin_n64_runtime_gui_config_save(state.get(), "n64_runtime.conf");
  config_text expected;
  expected.rom = state->rom_paths[1];
  expected.modes[1] = 1;
  expected.keymaps[1] = custom_map;
  expected.hotkeys = custom_hotkeys;
  expected.slots[0] = blue_;
  expected.slots[2] = red_;
  EXPECT_EQ(space_.config(), expected.written());
  EXPECT_FALSE(fs::exists(space_.path("n64_runtime.conf.part")));

  // What was saved loads back, but for the slot beyond the catalog.
  auto back = fresh();
  tessarin_n64_runtime_gui_config_load(back.get(), "n64_runtime.conf");
  // Slot 4 has no line in the file and stays 0 on load, so it is cleared here before the
  // comparison.
  state->slot_carts[3] = 0;
  EXPECT_EQ(settings(*back), settings(*state));
}

TEST_F(n64_menu_config, save_without_roms_writes_no_rom_line) {
  fs::remove_all(space_.path("roms"));
  fs::create_directory(space_.path("roms"));
  auto state = fresh();
  // An emptied roms folder leaves rom_count at 0.
  ASSERT_EQ(state->rom_count, 0);
  tessarin_n64_runtime_gui_config_save(state.get(), "n64_runtime.conf");
  // config_text{} has no rom, so the expected text has no rom= line.
  EXPECT_EQ(space_.config(), config_text{}.written());
}

// Ways to make a save fail even for root, who may write anywhere.
TEST_F(n64_menu_config, failed_save_keeps_the_old_file_whole) {
  const std::string old_file = "rom=roms/Beta.N64\ncontroller1=1\nkeymap1=" + custom_map + "\n";
  auto state = fresh();
  state->controller_modes[3] = 1;

  // The work file cannot be created: a folder has its name.
  space_.write_config(old_file);
  fs::create_directory(space_.path("n64_runtime.conf.part"));
  // errno is cleared so the check after the call shows the save set it.
  errno = 0;
  EXPECT_FALSE(tessarin_n64_runtime_gui_config_save(state.get(), "n64_runtime.conf"));
  EXPECT_NE(errno, 0) << "the reason is kept for the report";
  EXPECT_EQ(space_.config(), old_file);
  // Removed so the next step can put its own entry at the .part name.
  fs::remove_all(space_.path("n64_runtime.conf.part"));

  // Every write fails: the work file leads to /dev/full.
  if (fs::exists("/dev/full")) {
    fs::create_symlink("/dev/full", space_.path("n64_runtime.conf.part"));
    errno = 0;
    EXPECT_FALSE(tessarin_n64_runtime_gui_config_save(state.get(), "n64_runtime.conf"));
    // The ENOSPC that /dev/full gives must reach the caller through errno.
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(space_.config(), old_file);
    std::error_code error;
    // symlink_status looks at the link itself, so this checks that the link was removed, not what
    // it points to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(space_.path("n64_runtime.conf.part"), error)))
        << "the work file is removed after a failed close";
  }

  // The rename cannot replace the target: it is a folder that holds a file.
  fs::remove(space_.path("n64_runtime.conf"));
  fs::create_directory(space_.path("n64_runtime.conf"));
  space_.dir().write("n64_runtime.conf/keep", "kept");
  errno = 0;
  EXPECT_FALSE(tessarin_n64_runtime_gui_config_save(state.get(), "n64_runtime.conf"));
  EXPECT_NE(errno, 0);
  // The folder and its file survive the failed rename unchanged.
  EXPECT_TRUE(fs::is_directory(space_.path("n64_runtime.conf")));
  EXPECT_EQ(gb_fixture::read(space_.path("n64_runtime.conf/keep")), "kept");
  EXPECT_FALSE(fs::exists(space_.path("n64_runtime.conf.part"))) << "the work file is removed after a failed rename";
}

TEST_F(n64_menu_config, save_replaces_a_longer_old_file_entirely) {
  // The old file is the default text plus a 4000-character line of '#', longer than what the save
  // writes.
  space_.write_config(config_text{}.text() + std::string(4000, '#') + "\n");
  auto state = fresh();
  tessarin_n64_runtime_gui_config_save(state.get(), "n64_runtime.conf");
  config_text expected;
  expected.rom = state->rom_paths[0];
  // Nothing from the longer old file may remain after the new text.
  EXPECT_EQ(space_.config(), expected.written());
}

// The load test of the program entry: the file's presence, not its content.
TEST_F(n64_menu_config, load_test_tells_whether_the_file_can_be_read) {
  // With no settings file written yet it gives 1. Any file, unusable or empty, gives 0.
  EXPECT_EQ(tessarin_n64_runtime_gui_config_load_test(), 1);
  space_.write_config("nothing=valid\n\x01\x02\n");
  EXPECT_EQ(tessarin_n64_runtime_gui_config_load_test(), 0);
  space_.write_config("");
  EXPECT_EQ(tessarin_n64_runtime_gui_config_load_test(), 0);
}

}  // namespace
