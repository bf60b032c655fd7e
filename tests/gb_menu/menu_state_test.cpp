// Menu rows, modes, text rows, cart checks, ROM names and the choice list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gb_menu/choice_list.h"
#include "gb_menu/menu_paths.h"
#include "gb_menu/menu_state.h"
#include "tests/gb_menu/gb_menu_support.h"

namespace {

using namespace gbmenu_test;
namespace fs = std::filesystem;

// Each test gets its own heap state, initialised with an explicit host so the host field's source
// is visible; every other field comes from the init defaults checked in InitialValues.
std::unique_ptr<tessarin_gb_runtime_menu_state> fresh_state() {
  auto state = std::make_unique<tessarin_gb_runtime_menu_state>();
  tessarin_gb_runtime_menu_state_init_values(state.get(), "10.1.2.3");
  return state;
}

// Names go through choice_list_add one by one, so its duplicate and capacity rules apply here too;
// an empty vector yields the value-initialised list with count 0.
std::unique_ptr<tessarin_gb_runtime_choice_list> list_of(const std::vector<std::string> &names) {
  auto list = std::make_unique<tessarin_gb_runtime_choice_list>();
  for (const std::string &name : names) tessarin_gb_runtime_choice_list_add(list.get(), name.c_str());
  return list;
}

// Only the first count entries are copied, so cleared slots past the end never reach the
// comparison.
std::vector<std::string> names_of(const tessarin_gb_runtime_choice_list &list) {
  std::vector<std::string> names;
  for (unsigned i = 0; i < list.count; ++i) names.emplace_back(list.entries[i]);
  return names;
}

// Port starts at "25100", the default for every mode but LAN REMOTE, and scale 0 is the AUTO
// setting that DisplayScale formats as "AUTO".
TEST(GbMenuState, InitialValues) {
  auto state = fresh_state();
  EXPECT_STREQ(state->host, "10.1.2.3");
  EXPECT_STREQ(state->port, "25100");
  EXPECT_STREQ(state->status, "READY");
  EXPECT_TRUE(state->client_cart);
  EXPECT_TRUE(state->discover);
  EXPECT_EQ(state->speed, 1u);
  EXPECT_EQ(state->scale, 0u);
  EXPECT_EQ(state->mode, 0);
  EXPECT_EQ(state->row, 0);
  EXPECT_EQ(state->rtc_offset_minutes, 0);
  EXPECT_STREQ(state->slot1, "");
  EXPECT_EQ(state->roms.count, 0u);
  EXPECT_FALSE(state->editing || state->quit_confirm || state->quit_yes || state->scale_changed);
}

// Seven modes (0..6) and eleven rows (0..10); an index outside either range, negative or too
// large, falls back to "SELF" or "UNKNOWN" instead of failing.
TEST(GbMenuState, ModeNamesAndRowLabels) {
  const char *modes[] = {"SELF", "SERVER1", "SERVER2", "CLIENT", "LAN REMOTE", "SCREENSHOT VIEW", "KEY CONFIG"};
  for (int mode = 0; mode < 7; ++mode) EXPECT_STREQ(tessarin_gb_runtime_menu_mode_name(mode), modes[mode]);
  EXPECT_STREQ(tessarin_gb_runtime_menu_mode_name(-1), "SELF");
  EXPECT_STREQ(tessarin_gb_runtime_menu_mode_name(7), "SELF");
  const char *rows[] = {"START", "SLOT1 CART", "SLOT2 CART", "MODE",        "SPEED",        "DISCOVER",
                        "HOST",  "PORT",       "CLIENT CART", "RTC OFFSET", "DISPLAY SCALE"};
  for (int row = 0; row < 11; ++row) EXPECT_STREQ(tessarin_gb_runtime_menu_row_label(row), rows[row]);
  EXPECT_STREQ(tessarin_gb_runtime_menu_row_label(11), "UNKNOWN");
  EXPECT_STREQ(tessarin_gb_runtime_menu_row_label(-1), "UNKNOWN");
}

// Mode wraps over 0..6, and the port follows only while it holds the default of the mode being
// left: entering mode 4 swaps "25100" for "25170" and leaving it swaps back.
TEST(GbMenuState, ModeStepsAndPortFollowsLanRemote) {
  auto state = fresh_state();
  state->row = TESSARIN_GB_RUNTIME_MENU_ROW_MODE;
  state->mode = 2;
  const struct {
    int mode;
    const char *port;
  } steps[] = {{3, "25100"}, {4, "25170"}, {5, "25100"}, {6, "25100"}, {0, "25100"}};
  for (const auto &step : steps) {
    tessarin_gb_runtime_menu_cycle_selected(state.get(), +1);
    EXPECT_EQ(state->mode, step.mode);
    EXPECT_STREQ(state->port, step.port) << "mode " << step.mode;
  }
  // From 0, a step of -1 wraps to the last mode, 6.
  tessarin_gb_runtime_menu_cycle_selected(state.get(), -1);
  EXPECT_EQ(state->mode, 6);
  // Back into LAN REMOTE from the other side, then out again.
  tessarin_gb_runtime_menu_cycle_selected(state.get(), -1);
  // Two steps back, 6 to 5 to 4, enter LAN REMOTE from above, and the swap happens the same as
  // going forward.
  tessarin_gb_runtime_menu_cycle_selected(state.get(), -1);
  EXPECT_EQ(state->mode, 4);
  EXPECT_STREQ(state->port, "25170");
  tessarin_gb_runtime_menu_cycle_selected(state.get(), -1);
  EXPECT_STREQ(state->port, "25100");

  // A typed port is left alone both ways.
  std::strcpy(state->port, "30000");
  state->mode = 3;
  tessarin_gb_runtime_menu_cycle_selected(state.get(), +1);
  EXPECT_STREQ(state->port, "30000");
  tessarin_gb_runtime_menu_cycle_selected(state.get(), +1);
  EXPECT_STREQ(state->port, "30000");
  // "25170" typed outside LAN REMOTE stays when entering it.
  std::strcpy(state->port, "25170");
  state->mode = 3;
  tessarin_gb_runtime_menu_cycle_selected(state.get(), +1);
  EXPECT_STREQ(state->port, "25170");
}

// In mode 0 speed runs 1..4 and wraps both ways: 4 plus 1 gives 1 and 1 minus 1 gives 4; status
// stays "READY" throughout.
TEST(GbMenuState, SpeedWrapsInSelfAndIsRefusedElsewhere) {
  auto state = fresh_state();
  state->row = TESSARIN_GB_RUNTIME_MENU_ROW_SPEED;
  const unsigned forward[] = {2, 3, 4, 1};
  for (unsigned want : forward) {
    tessarin_gb_runtime_menu_cycle_selected(state.get(), +1);
    EXPECT_EQ(state->speed, want);
  }
  tessarin_gb_runtime_menu_cycle_selected(state.get(), -1);
  EXPECT_EQ(state->speed, 4u);
  EXPECT_STREQ(state->status, "READY");
  // In mode 3 the step is refused: speed keeps 4 and the status carries the reason.
  state->mode = 3;
  tessarin_gb_runtime_menu_cycle_selected(state.get(), +1);
  EXPECT_EQ(state->speed, 4u);
  EXPECT_STREQ(state->status, "SPEED SELF ONLY");
  // Other rows keep the status.
  state->row = TESSARIN_GB_RUNTIME_MENU_ROW_DISCOVER;
  tessarin_gb_runtime_menu_cycle_selected(state.get(), +1);
  EXPECT_STREQ(state->status, "SPEED SELF ONLY");
}

// The offset moves one minute per step and clamps at plus or minus 1440 rather than wrapping; from
// 1440 a further +1 stays at 1440 while -1 gives 1439.
TEST(GbMenuState, RtcOffsetClampsAndIsSelfOnly) {
  auto state = fresh_state();
  state->row = TESSARIN_GB_RUNTIME_MENU_ROW_RTC_OFFSET;
  tessarin_gb_runtime_menu_cycle_selected(state.get(), -1);
  EXPECT_EQ(state->rtc_offset_minutes, -1);
  state->rtc_offset_minutes = 1440;
  tessarin_gb_runtime_menu_cycle_selected(state.get(), +1);
  EXPECT_EQ(state->rtc_offset_minutes, 1440);
  tessarin_gb_runtime_menu_cycle_selected(state.get(), -1);
  EXPECT_EQ(state->rtc_offset_minutes, 1439);
  state->rtc_offset_minutes = -1440;
  tessarin_gb_runtime_menu_cycle_selected(state.get(), -1);
  EXPECT_EQ(state->rtc_offset_minutes, -1440);
  // Mode 1 refuses the change the same way speed does outside mode 0, leaving -1440 and setting a
  // status.
  state->mode = 1;
  tessarin_gb_runtime_menu_cycle_selected(state.get(), +1);
  EXPECT_EQ(state->rtc_offset_minutes, -1440);
  EXPECT_STREQ(state->status, "RTC OFFSET SELF ONLY");
}

// The sign is always written, then hours and minutes with two digits each; the return value is the
// full length 6 even when the buffer is smaller, as with snprintf.
TEST(GbMenuState, RtcOffsetText) {
  const struct {
    int minutes;
    const char *text;
  } cases[] = {{-90, "-01:30"}, {0, "+00:00"}, {1440, "+24:00"}, {-1, "-00:01"}, {-1440, "-24:00"}, {61, "+01:01"}};
  for (const auto &c : cases) {
    char buffer[32];
    EXPECT_EQ(tessarin_gb_runtime_menu_format_rtc_offset(c.minutes, buffer, sizeof buffer), 6);
    EXPECT_STREQ(buffer, c.text) << c.minutes;
  }
  char small[4];
  // A 4-byte buffer holds "-01" plus the terminator, yet the call still reports 6.
  EXPECT_EQ(tessarin_gb_runtime_menu_format_rtc_offset(-90, small, sizeof small), 6);
  EXPECT_STREQ(small, "-01");
}

// Scale wraps over 0..6: 0 minus 1 gives 6 and 6 plus 1 gives 0. The flag is cleared by hand
// between steps to show that each step sets it again.
TEST(GbMenuState, DisplayScaleWrapsAndMarksChange) {
  auto state = fresh_state();
  state->row = TESSARIN_GB_RUNTIME_MENU_ROW_DISPLAY_SCALE;
  tessarin_gb_runtime_menu_cycle_selected(state.get(), -1);
  EXPECT_EQ(state->scale, 6u);
  EXPECT_TRUE(state->scale_changed);
  state->scale_changed = false;
  tessarin_gb_runtime_menu_cycle_selected(state.get(), +1);
  EXPECT_EQ(state->scale, 0u);
  EXPECT_TRUE(state->scale_changed);
}

// DISCOVER and CLIENT CART flip on either direction, so two -1 steps restore discover.
TEST(GbMenuState, TogglesAndRowsThatDoNotChange) {
  auto state = fresh_state();
  state->row = TESSARIN_GB_RUNTIME_MENU_ROW_DISCOVER;
  tessarin_gb_runtime_menu_cycle_selected(state.get(), -1);
  EXPECT_FALSE(state->discover);
  tessarin_gb_runtime_menu_cycle_selected(state.get(), -1);
  EXPECT_TRUE(state->discover);
  state->row = TESSARIN_GB_RUNTIME_MENU_ROW_CLIENT_CART;
  tessarin_gb_runtime_menu_cycle_selected(state.get(), +1);
  EXPECT_FALSE(state->client_cart);

  // The list is stored inside the state, so assigning copies every entry into it.
  state->roms = *list_of({"a.gb", "b.gb"});
  // For START, HOST, PORT and out-of-range rows, a +1 then -1 pair must leave the whole state
  // byte-for-byte equal to the copy taken before.
  for (int row : {0, 6, 7, 11, -1, 100}) {
    auto before = std::make_unique<tessarin_gb_runtime_menu_state>(*state);
    state->row = row;
    before->row = row;
    tessarin_gb_runtime_menu_cycle_selected(state.get(), +1);
    tessarin_gb_runtime_menu_cycle_selected(state.get(), -1);
    EXPECT_EQ(std::memcmp(before.get(), state.get(), sizeof *state), 0) << "row " << row;
  }
}

// SLOT2 steps through the listed names plus an empty choice: "" then "a.gb" then "b.gb", then back
// to "".
TEST(GbMenuState, CartRowsStepThroughTheRomList) {
  auto state = fresh_state();
  state->roms = *list_of({"a.gb", "b.gb"});
  state->row = TESSARIN_GB_RUNTIME_MENU_ROW_SLOT2;
  const char *forward[] = {"a.gb", "b.gb", ""};
  for (const char *want : forward) {
    tessarin_gb_runtime_menu_cycle_selected(state.get(), +1);
    EXPECT_STREQ(state->slot2, want);
  }
  // From "", a step of -1 goes to the last name, "b.gb".
  tessarin_gb_runtime_menu_cycle_selected(state.get(), -1);
  EXPECT_STREQ(state->slot2, "b.gb");
  // A name not in the list maps to index 0, so counting the empty choice it sits at position 1
  // ("a.gb"), and +1 lands on "b.gb".
  std::strcpy(state->slot2, "other.gb");  // not listed: position 1
  tessarin_gb_runtime_menu_cycle_selected(state.get(), +1);
  EXPECT_STREQ(state->slot2, "b.gb");

  // SLOT1 has no empty choice and wraps over the names alone. "zzz.gb" maps to index 0: +1 gives
  // index 1 ("b.gb"), -1 wraps to index 1 too, and +1 from "b.gb" wraps to "a.gb".
  state->row = TESSARIN_GB_RUNTIME_MENU_ROW_SLOT1;
  std::strcpy(state->slot1, "zzz.gb");
  tessarin_gb_runtime_menu_cycle_selected(state.get(), +1);
  EXPECT_STREQ(state->slot1, "b.gb");
  std::strcpy(state->slot1, "zzz.gb");
  tessarin_gb_runtime_menu_cycle_selected(state.get(), -1);
  EXPECT_STREQ(state->slot1, "b.gb");
  tessarin_gb_runtime_menu_cycle_selected(state.get(), +1);
  EXPECT_STREQ(state->slot1, "a.gb");
}

// With an empty list the plain cycle leaves the text as it is, while the optional cycle clears it
// in either direction.
TEST(GbMenuState, ChoiceCycleEdgeLists) {
  auto empty = list_of({});
  char text[16] = "keep.gb";
  tessarin_gb_runtime_choice_list_cycle(empty.get(), text, sizeof text, +1);
  EXPECT_STREQ(text, "keep.gb");
  tessarin_gb_runtime_choice_list_cycle_optional(empty.get(), text, sizeof text, +1);
  EXPECT_STREQ(text, "");
  tessarin_gb_runtime_choice_list_cycle_optional(empty.get(), text, sizeof text, -1);
  EXPECT_STREQ(text, "");

  // With one name, any current text, listed or not, becomes that name.
  auto one = list_of({"only.gb"});
  std::strcpy(text, "x.gb");
  tessarin_gb_runtime_choice_list_cycle(one.get(), text, sizeof text, +1);
  EXPECT_STREQ(text, "only.gb");

  // Cut to the text's size.
  auto longer = list_of({"a-very-long-name.gbc"});
  char small[8] = "";
  tessarin_gb_runtime_choice_list_cycle(longer.get(), small, sizeof small, +1);
  // An 8-byte buffer takes seven characters plus the terminator.
  EXPECT_STREQ(small, "a-very-");
}

// Only rows 1, 2, 6 and 7 are text rows and get a pointer to their field; every other row,
// including out-of-range ones, gets null.
TEST(GbMenuState, TextRowsAndAppendCut) {
  auto state = fresh_state();
  EXPECT_EQ(tessarin_gb_runtime_menu_row_value(state.get(), 1), state->slot1);
  EXPECT_EQ(tessarin_gb_runtime_menu_row_value(state.get(), 2), state->slot2);
  EXPECT_EQ(tessarin_gb_runtime_menu_row_value(state.get(), 6), state->host);
  EXPECT_EQ(tessarin_gb_runtime_menu_row_value(state.get(), 7), state->port);
  for (int row : {0, 3, 4, 5, 8, 9, 10, 11, -1}) EXPECT_EQ(tessarin_gb_runtime_menu_row_value(state.get(), row), nullptr);
  // Capacity is 128 for HOST and 16 for PORT; any other row, text row or not, reports 512.
  EXPECT_EQ(tessarin_gb_runtime_menu_row_value_capacity(6), 128u);
  EXPECT_EQ(tessarin_gb_runtime_menu_row_value_capacity(7), 16u);
  for (int row : {0, 1, 2, 3, 10, 42}) EXPECT_EQ(tessarin_gb_runtime_menu_row_value_capacity(row), 512u);

  state->host[0] = '\0';
  const std::string hundred(100, 'h');
  // 100 'h' then 40 'k' into 128 bytes keeps 27 'k' (127 characters plus the terminator); once
  // full, a further append adds nothing.
  tessarin_gb_runtime_menu_append_text(state->host, 128, hundred.c_str());
  tessarin_gb_runtime_menu_append_text(state->host, 128, std::string(40, 'k').c_str());
  EXPECT_EQ(std::string(state->host), hundred + std::string(27, 'k'));
  tessarin_gb_runtime_menu_append_text(state->host, 128, "z");
  EXPECT_EQ(std::strlen(state->host), 127u);

  // The cut may split a UTF-8 sequence: no character check.
  char port[16] = "12345678901234";
  // 14 characters in 16 bytes leave room for one more byte, so only the first byte of the two-byte
  // sequence is kept.
  tessarin_gb_runtime_menu_append_text(port, sizeof port, "\xc3\xa9");
  EXPECT_EQ(std::string(port), std::string("12345678901234\xc3"));
}

// A valid name ends in ".gb" or ".gbc" in any case, holds no '/' or '\\', and is neither "." nor
// "..". The bare suffix ".gb" passes, a trailing space fails and null fails.
TEST(GbMenuPaths, RomNameRules) {
  const struct {
    const char *name;
    bool valid;
  } cases[] = {{"..", false},      {".", false},       {"sub/x.gb", false}, {"a\\b.gb", false}, {"gb", false},
               {"x.gba", false},   {"", false},        {".gbc", true},      {".gb", true},      {".GB", true},
               {"x.GBC", true},    {"GAME.GBC", true}, {"g.gb", true},      {".hidden.gb", true}, {"x.gb ", false},
               {"gbc", false},     {"a.gbcx", false}};
  for (const auto &c : cases) EXPECT_EQ(tessarin_gb_runtime_menu_rom_filename_valid(c.name), c.valid) << c.name;
  EXPECT_FALSE(tessarin_gb_runtime_menu_rom_filename_valid(nullptr));

  // Suffixes compare case-insensitively, and a name equal to the suffix still counts.
  EXPECT_TRUE(tessarin_gb_runtime_menu_has_suffix("A.BMP", ".bmp"));
  EXPECT_TRUE(tessarin_gb_runtime_menu_has_suffix(".bmp", ".bmp"));
  EXPECT_FALSE(tessarin_gb_runtime_menu_has_suffix("bmp", ".bmp"));
  EXPECT_FALSE(tessarin_gb_runtime_menu_has_suffix("a.bmpx", ".bmp"));

  // Only '/' separates folders, so "a\\b.gb" keeps its backslash; the extension is cut at the last
  // dot of the final part, so "dir.x/name" keeps "name" and ".hidden" becomes "".
  const struct {
    const char *path;
    const char *base;
  } bases[] = {{"roms/game.gb", "game"}, {"a.b.c", "a.b"}, {".hidden", ""}, {"dir.x/name", "name"},
               {"a\\b.gb", "a\\b"},     {"noext", "noext"}};
  for (const auto &b : bases) {
    char out[64];
    EXPECT_EQ(tessarin_gb_runtime_menu_basename_no_ext(b.path, out, sizeof out), out);
    EXPECT_STREQ(out, b.base) << b.path;
  }
  // A 4-byte buffer keeps the first three characters of the base name.
  char tiny[4];
  tessarin_gb_runtime_menu_basename_no_ext("roms/abcdefg.gb", tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "abc");
}

// Lookups go relative to the working directory, which the guard points at the workspace and puts
// back afterwards.
TEST(GbMenuPaths, RomPresenceInRomsFolder) {
  workspace space;
  cwd_guard in(space.dir().root());
  space.add_file("roms/game.gb");
  fs::create_directories(space.path("roms/folder.gb"));
  EXPECT_TRUE(tessarin_gb_runtime_menu_rom_file_exists_in_roms("game.gb"));
  // A folder whose name ends in ".gb" is not counted as a ROM file.
  EXPECT_FALSE(tessarin_gb_runtime_menu_rom_file_exists_in_roms("folder.gb"));
  EXPECT_FALSE(tessarin_gb_runtime_menu_rom_file_exists_in_roms("missing.gb"));
  EXPECT_FALSE(tessarin_gb_runtime_menu_rom_file_exists_in_roms("../roms/game.gb"));
  // A 510-character name is refused.
  EXPECT_FALSE(tessarin_gb_runtime_menu_rom_file_exists_in_roms(std::string(507, 'a').append(".gb").c_str()));

  char out[64] = "untouched";
  // The path is "roms/" plus the name: 5 + 7 characters + terminator = 13 bytes.
  EXPECT_TRUE(tessarin_gb_runtime_menu_rom_path_from_filename("game.gb", out, sizeof out));
  EXPECT_STREQ(out, "roms/game.gb");
  char exact[13];  // name + 6
  EXPECT_TRUE(tessarin_gb_runtime_menu_rom_path_from_filename("game.gb", exact, sizeof exact));
  // One byte short of 13, the call fails and leaves the buffer empty rather than holding a partial
  // path.
  char small[12] = "untouched";
  EXPECT_FALSE(tessarin_gb_runtime_menu_rom_path_from_filename("game.gb", small, sizeof small));
  EXPECT_STREQ(small, "");
  std::strcpy(out, "untouched");
  // A name with no file behind it fails before anything is written, so the buffer keeps its old
  // text.
  EXPECT_FALSE(tessarin_gb_runtime_menu_rom_path_from_filename("missing.gb", out, sizeof out));
  EXPECT_STREQ(out, "untouched");
}

// SLOT1 must name a file in roms/ and is checked before SLOT2, so an empty SLOT1 reports the SLOT1
// message. SLOT2 may be empty, but a missing file and a repeat of SLOT1 are both refused except in
// mode 4; mode 3 still refuses the repeat. Success sets "READY".
TEST(GbMenuState, LaunchSelectionCheck) {
  workspace space;
  cwd_guard in(space.dir().root());
  space.add_file("roms/a.gb");
  space.add_file("roms/b.gbc");
  const struct {
    const char *slot1;
    const char *slot2;
    int mode;
    bool ok;
    const char *status;
  } cases[] = {
      {"a.gb", "", 0, true, "READY"},
      {"a.gb", "b.gbc", 0, true, "READY"},
      {"missing.gb", "", 0, false, "SLOT1 MUST BE A FILE IN ROMS/"},
      {"", "b.gbc", 0, false, "SLOT1 MUST BE A FILE IN ROMS/"},
      {"a.gb", "missing.gb", 0, false, "SLOT2 MUST BE A FILE IN ROMS/"},
      {"a.gb", "missing.gb", 4, true, "READY"},
      {"a.gb", "a.gb", 0, false, "SLOT1 AND SLOT2 CART MUST DIFFER"},
      {"a.gb", "a.gb", 4, true, "READY"},
      {"a.gb", "a.gb", 3, false, "SLOT1 AND SLOT2 CART MUST DIFFER"},
  };
  for (const auto &c : cases) {
    auto state = fresh_state();
    std::strcpy(state->slot1, c.slot1);
    std::strcpy(state->slot2, c.slot2);
    state->mode = c.mode;
    EXPECT_EQ(tessarin_gb_runtime_menu_validate_launch_selection(state.get()), c.ok) << c.slot1 << " / " << c.slot2;
    EXPECT_STREQ(state->status, c.status) << c.slot1 << " / " << c.slot2;
  }
}

// Adding an exact duplicate does nothing. After "a" and "b", 62 more names fill the 64 entries, so
// the last entry is "n61" and n62..n69 are dropped.
TEST(GbChoiceList, AddKeepsUniqueNamesUpToCapacity) {
  auto list = list_of({"a", "b", "a"});
  EXPECT_EQ(names_of(*list), (std::vector<std::string>{"a", "b"}));
  for (int i = 0; i < 70; ++i) tessarin_gb_runtime_choice_list_add(list.get(), ("n" + std::to_string(i)).c_str());
  EXPECT_EQ(list->count, 64u);
  EXPECT_STREQ(list->entries[63], "n61");

  // Entries are cut to 511 characters plus the terminator.
  auto cut = list_of({std::string(600, 'x')});
  EXPECT_EQ(std::strlen(cut->entries[0]), 511u);
}

// Scanning matches suffixes in any case and keeps folders as well as files ("dir.gb"), but skips
// names that start with a dot, names without a dotted suffix, and other extensions. Sorting is by
// byte order, so "Zoo.gb" comes before "a.gbc".
TEST(GbChoiceList, ScanSortFindRemove) {
  workspace space;
  for (const char *name : {"b.GB", "a.gbc", ".hidden.gb", "notes.txt", "Zoo.gb", "gb", "x.gba"})
    space.add_file(std::string("roms/") + name);
  fs::create_directories(space.path("roms/dir.gb"));
  auto list = std::make_unique<tessarin_gb_runtime_choice_list>();
  const char *const suffixes[] = {".gb", ".gbc"};
  tessarin_gb_runtime_choice_list_scan_dir_for_suffixes(list.get(), space.path("roms").c_str(), suffixes, 2);
  tessarin_gb_runtime_choice_list_sort(list.get());
  EXPECT_EQ(names_of(*list), (std::vector<std::string>{"Zoo.gb", "a.gbc", "b.GB", "dir.gb"}));

  // A second scan adds nothing twice; a missing folder changes nothing.
  tessarin_gb_runtime_choice_list_scan_dir_for_suffixes(list.get(), space.path("roms").c_str(), suffixes, 2);
  tessarin_gb_runtime_choice_list_scan_dir_for_suffixes(list.get(), space.path("none").c_str(), suffixes, 2);
  EXPECT_EQ(list->count, 4u);

  // The lookup is case-sensitive, and a miss returns 0, the same as a hit on the first entry.
  EXPECT_EQ(tessarin_gb_runtime_choice_list_find_index(list.get(), "b.GB"), 2u);
  EXPECT_EQ(tessarin_gb_runtime_choice_list_find_index(list.get(), "b.gb"), 0u);
  auto empty = list_of({});
  EXPECT_EQ(tessarin_gb_runtime_choice_list_find_index(empty.get(), "a"), 0u);

  // An index at or past count and a null list are ignored. Removing index 1 shifts "c" down and
  // clears the freed last slot.
  auto abc = list_of({"a", "b", "c"});
  tessarin_gb_runtime_choice_list_remove_at(abc.get(), 3);
  tessarin_gb_runtime_choice_list_remove_at(nullptr, 0);
  EXPECT_EQ(abc->count, 3u);
  tessarin_gb_runtime_choice_list_remove_at(abc.get(), 1);
  EXPECT_EQ(names_of(*abc), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(abc->entries[2][0], '\0');
  tessarin_gb_runtime_choice_list_remove_at(abc.get(), 1);
  tessarin_gb_runtime_choice_list_remove_at(abc.get(), 0);
  EXPECT_EQ(abc->count, 0u);
}

// 70 matching files fill the list to its 64-entry capacity and no further.
TEST(GbChoiceList, ScanStopsAtCapacity) {
  workspace space;
  for (int i = 0; i < 70; ++i) space.add_file("roms/r" + std::to_string(100 + i) + ".gb");
  auto list = std::make_unique<tessarin_gb_runtime_choice_list>();
  const char *const suffixes[] = {".gb"};
  tessarin_gb_runtime_choice_list_scan_dir_for_suffixes(list.get(), space.path("roms").c_str(), suffixes, 1);
  EXPECT_EQ(list->count, 64u);
}

// Names made in falling order with both cases: the list keeps the first 64
// in byte order, wherever the folder lists them, also when the list already
// holds names.
TEST(GbChoiceList, ScanKeepsTheFirstNamesInSortOrder) {
  workspace space;
  std::vector<std::string> names;
  // Even numbers get "Shot" and odd ones "shot", made in falling order, so folder order differs
  // from byte order; in byte order every "Shot" name precedes every "shot" name.
  for (int i = 99; i >= 0; --i) {
    const std::string name = (i % 2 == 0 ? "Shot" : "shot") + std::to_string(1000 + i) + ".bmp";
    space.add_file("screenshot/" + name);
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  const char *const suffixes[] = {".bmp"};
  auto list = std::make_unique<tessarin_gb_runtime_choice_list>();
  tessarin_gb_runtime_choice_list_scan_dir_for_suffixes(list.get(), space.path("screenshot").c_str(), suffixes, 1);
  tessarin_gb_runtime_choice_list_sort(list.get());
  EXPECT_EQ(names_of(*list), std::vector<std::string>(names.begin(), names.begin() + 64));
  // 100 candidates minus the 64 kept gives 36 left out.
  EXPECT_EQ(list->left_out, 36u);

  // Held names take part in the order: "A.bmp" comes first, "zzz.bmp" drops.
  list = list_of({"zzz.bmp", "A.bmp"});
  tessarin_gb_runtime_choice_list_scan_dir_for_suffixes(list.get(), space.path("screenshot").c_str(), suffixes, 1);
  tessarin_gb_runtime_choice_list_sort(list.get());
  std::vector<std::string> with_held = {"A.bmp"};
  with_held.insert(with_held.end(), names.begin(), names.begin() + 63);
  EXPECT_EQ(names_of(*list), with_held);
  EXPECT_EQ(list->left_out, 38u);
}

}  // namespace
