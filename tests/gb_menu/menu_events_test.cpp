// The input rules of the main menu, the key config screen and the
// screenshot viewer, fed one SDL event at a time in this process.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gb_menu/key_config_menu.h"
#include "gb_menu/menu_app.h"
#include "gb_menu/menu_config.h"
#include "gb_menu/menu_state.h"
#include "gb_menu/screenshot_viewer.h"
#include "gb_runtime/key_config.h"
#include "tests/gb_menu/gb_menu_support.h"

namespace {

using namespace gbmenu_test;
namespace fs = std::filesystem;

// Drives the gb_menu input handlers with synthetic SDL events and checks the resulting state,
// status text and saved config. The main menu is fed through
// tessarin_gb_runtime_menu_handle_event, the key config screen through its open, handle_event and
// close calls, and the screenshot viewer through open and handle_event. key, text and quit_event
// build zeroed events, and the fixtures run startup in a scratch workspace with two ROMs before
// feeding events one at a time. Key config tests call open before any event and close after
// leaving, which gives back the saved row. Controller tests attach SDL's virtual game controller
// and pass every event it produces to the same handlers, so pad buttons take the same path as
// keys.
SDL_Event key(SDL_Keycode sym, bool repeat = false) {
  SDL_Event event;
  SDL_zero(event);
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.sym = sym;
  event.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
  return event;
}

// strncpy copies at most size minus one bytes and SDL_zero has already cleared the buffer, so the
// last byte stays NUL even when typed is longer than the field.
SDL_Event text(const char *typed) {
  SDL_Event event;
  SDL_zero(event);
  event.type = SDL_TEXTINPUT;
  std::strncpy(event.text.text, typed, sizeof event.text.text - 1);
  return event;
}

// Checked three ways below: it stops the main menu even during an edit, it makes the key config
// handler return false, and it makes the viewer leave.
SDL_Event quit_event() {
  SDL_Event event;
  SDL_zero(event);
  event.type = SDL_QUIT;
  return event;
}

// A menu state after start-up in a scratch package root, with no window.
class MenuRules : public ::testing::Test {
 protected:
  // space is declared before in because the initializer of in calls space.dir(); members are built
  // in declaration order, so swapping them would use an unbuilt workspace.
  workspace space;
  cwd_guard in{space.dir().root()};
  // Kept for the whole test; the scale and reset tests later point the same variable at a folder
  // to make saving fail.
  env_guard no_override{"GB_RUNTIME_KEY_CONFIG", nullptr};
  std::unique_ptr<tessarin_gb_runtime_menu_state> state = std::make_unique<tessarin_gb_runtime_menu_state>();
  // Value-initialized and completed in SetUp; handle_event reaches the menu state only through
  // app.state.
  tessarin_gb_runtime_menu_app app{};

  // The two ROMs must exist before startup runs; StartUpState expects slot1 to take the first one
  // and slot2 to stay empty.
  void SetUp() override {
    space.add_file("roms/a.gb");
    space.add_file("roms/b.gb");
    tessarin_gb_runtime_menu_startup(state.get(), "10.1.2.3");
    app.state = state.get();
    app.window_scale = 1;
  }
  // Returns what the handler reports; true shows up here only for A on YES in the quit box and for
  // SDL_QUIT, so presses counts any true as a failure.
  bool press(SDL_Keycode sym, bool repeat = false) {
    const SDL_Event event = key(sym, repeat);
    return tessarin_gb_runtime_menu_handle_event(&app, &event);
  }
  void presses(const std::vector<SDL_Keycode> &syms) {
    for (SDL_Keycode sym : syms) EXPECT_FALSE(press(sym));
  }
};

TEST_F(MenuRules, StartUpState) {
  EXPECT_EQ(state->roms.count, 2u);
  EXPECT_STREQ(state->slot1, "a.gb");
  EXPECT_STREQ(state->slot2, "");
  // The four directions come first and Z, X, RSHIFT, RETURN last; the capture tests rely on this
  // order of the eight entries.
  EXPECT_STREQ(state->slot1_keys_text, "Right,Left,Up,Down,Z,X,RSHIFT,RETURN");
}

// 101 ROMs: SLOT1 steps through the first 64 in sorted order, and the
// status says that the list is cut.
TEST(GbMenuStartUp, TheRomListIsCutAfterSorting) {
  workspace space;
  cwd_guard in{space.dir().root()};
  env_guard no_override{"GB_RUNTIME_KEY_CONFIG", nullptr};
  std::vector<std::string> names;
  // Files are made from rom1100 down to rom1000, the reverse of sorted order, and every third
  // index gets .gbc, so both extensions count. Sorted, the first 64 are rom1000.gbc through
  // rom1063.gb, which only comes out if all 101 are sorted before the list is cut.
  for (int i = 100; i >= 0; --i) {
    names.push_back("rom" + std::to_string(1000 + i) + (i % 3 == 0 ? ".gbc" : ".gb"));
    space.add_file("roms/" + names.back());
  }
  std::sort(names.begin(), names.end());
  auto state = std::make_unique<tessarin_gb_runtime_menu_state>();
  tessarin_gb_runtime_menu_startup(state.get(), "10.1.2.3");
  ASSERT_EQ(state->roms.count, 64u);
  for (unsigned i = 0; i < 64; ++i) EXPECT_EQ(state->roms.entries[i], names[i]) << i;
  EXPECT_STREQ(state->slot1, names[0].c_str());
  EXPECT_STREQ(state->status, "FIRST 64 OF 101 ROMS LISTED");
}

TEST_F(MenuRules, RowsWrapAndArrowsChangeValues) {
  // Up from row 0 wraps to row 10 and Down from 10 returns to 0, so the menu has rows 0 through
  // 10.
  presses({SDLK_UP});
  EXPECT_EQ(state->row, 10);
  presses({SDLK_DOWN});
  EXPECT_EQ(state->row, 0);
  presses({SDLK_DOWN, SDLK_DOWN, SDLK_DOWN});
  EXPECT_EQ(state->row, 3);
  // On row 3, Left from mode 0 wraps to 6 and Right brings it back to 0, seven modes in all.
  presses({SDLK_LEFT});
  EXPECT_EQ(state->mode, 6);
  presses({SDLK_RIGHT});
  EXPECT_EQ(state->mode, 0);
  // Slot 1 keys move too: X is B (nothing), Z is A (activate = cycle).
  presses({SDLK_x});
  EXPECT_EQ(state->mode, 0);
  presses({SDLK_z});
  EXPECT_EQ(state->mode, 1);
  // Return on SPEED cycles it like Right; in mode SELF.
  state->mode = 0;
  // From row 3 Down reaches row 4, where Return and then keypad Enter each step speed once, to 2
  // and then 3; q and F5 are unbound and change neither speed nor row.
  presses({SDLK_DOWN, SDLK_RETURN});
  EXPECT_EQ(state->row, 4);
  EXPECT_EQ(state->speed, 2u);
  presses({SDLK_KP_ENTER});
  EXPECT_EQ(state->speed, 3u);
  presses({SDLK_q, SDLK_F5});
  EXPECT_EQ(state->speed, 3u);
  EXPECT_EQ(state->row, 4);
}

// On row 4 repeat events are dropped, so of three Rights only the first counts and speed ends at
// 2. On row 9 repeats do step the offset: +1, +1, +1, -1 gives 2.
TEST_F(MenuRules, KeyRepeatStepsOnlyTheRtcOffset) {
  state->row = 4;
  presses({SDLK_RIGHT});
  press(SDLK_RIGHT, true);
  press(SDLK_RIGHT, true);
  EXPECT_EQ(state->speed, 2u);
  state->row = 9;
  presses({SDLK_RIGHT});
  press(SDLK_RIGHT, true);
  press(SDLK_RIGHT, true);
  press(SDLK_LEFT, true);
  EXPECT_EQ(state->rtc_offset_minutes, 2);
  // Repeats of Down and of Escape do nothing: the row stays at 9 and the quit box stays shut.
  press(SDLK_DOWN, true);
  EXPECT_EQ(state->row, 9);
  EXPECT_FALSE(press(SDLK_ESCAPE, true));
  EXPECT_FALSE(state->quit_confirm);
}

TEST_F(MenuRules, TextEditingOfHost) {
  // F2 on row 3 does not open an edit; it only sets a status that names the row that can be
  // edited.
  state->row = 3;
  presses({SDLK_F2});
  EXPECT_FALSE(state->editing);
  EXPECT_STREQ(state->status, "F2 EDITS CART HOST PORT");
  // Typed text outside an edit is ignored.
  SDL_Event typed = text("9");
  tessarin_gb_runtime_menu_handle_event(&app, &typed);
  EXPECT_EQ(state->mode, 0);

  // Row 6 holds the host text; twenty Backspaces are expected to clear whatever startup put there.
  state->row = 6;
  presses({SDLK_F2});
  ASSERT_TRUE(state->editing);
  for (int i = 0; i < 20; ++i) presses({SDLK_BACKSPACE});
  EXPECT_STREQ(state->host, "");
  // Arrows, Escape-free keys and keypad Enter are ignored while editing.
  presses({SDLK_DOWN, SDLK_UP, SDLK_KP_ENTER, SDLK_z});
  EXPECT_EQ(state->row, 6);
  EXPECT_TRUE(state->editing);
  std::string typed_text;
  // Thirteen pieces of ten letters make 130 characters; only the first 127 are expected to be
  // kept, and one Backspace then leaves 126.
  for (int i = 0; i < 13; ++i) {
    const std::string piece = "abcdefghij";
    SDL_Event event = text(piece.c_str());
    tessarin_gb_runtime_menu_handle_event(&app, &event);
    typed_text += piece;
  }
  EXPECT_EQ(std::string(state->host), typed_text.substr(0, 127));
  presses({SDLK_BACKSPACE});
  EXPECT_EQ(std::string(state->host), typed_text.substr(0, 126));
  // Return ends the edit and leaves the row where it was.
  presses({SDLK_RETURN});
  EXPECT_FALSE(state->editing);
  EXPECT_EQ(state->row, 6);

  // Escape ends an edit; a second one opens the box on NO.
  state->row = 7;
  // Row 7 edits the port, and the typed 7 is appended after the text already there.
  presses({SDLK_F2});
  SDL_Event digits = text("7");
  tessarin_gb_runtime_menu_handle_event(&app, &digits);
  EXPECT_STREQ(state->port, "251007");
  // While editing, the first Escape only ends the edit; only the second opens the quit box, and it
  // opens on NO.
  presses({SDLK_ESCAPE});
  EXPECT_FALSE(state->editing);
  EXPECT_FALSE(state->quit_confirm);
  presses({SDLK_ESCAPE});
  EXPECT_TRUE(state->quit_confirm);
  EXPECT_FALSE(state->quit_yes);
}

TEST_F(MenuRules, QuitBoxBothWays) {
  // Escape opens the box on NO; Down is neither a toggle nor A, so it changes neither the choice
  // nor the row.
  presses({SDLK_ESCAPE});
  ASSERT_TRUE(state->quit_confirm);
  presses({SDLK_DOWN});  // not a toggle, not A
  EXPECT_FALSE(state->quit_yes);
  EXPECT_EQ(state->row, 0);
  // Return on NO shuts the box without quitting and sets the status back to READY.
  presses({SDLK_RETURN});
  EXPECT_FALSE(state->quit_confirm);
  EXPECT_EQ(state->row, 0);
  EXPECT_STREQ(state->status, "READY");

  // Left toggles to YES; Escape then shuts the box but leaves quit_yes set, and the next Escape
  // reopens it on NO.
  presses({SDLK_ESCAPE, SDLK_LEFT});
  EXPECT_TRUE(state->quit_yes);
  presses({SDLK_ESCAPE});
  EXPECT_FALSE(state->quit_confirm);
  EXPECT_TRUE(state->quit_yes);
  presses({SDLK_ESCAPE});
  EXPECT_FALSE(state->quit_yes);
  // Right toggles to YES and A confirms, the one keyboard path in these tests that makes
  // handle_event return true.
  presses({SDLK_RIGHT});
  EXPECT_TRUE(press(SDLK_z));  // A on YES
}

TEST_F(MenuRules, EscapeBindingAndQuitEvent) {
  // A key bound as escape_key opens and shuts the box the same way Escape does.
  state->escape_key = SDLK_F9;
  presses({SDLK_F9});
  EXPECT_TRUE(state->quit_confirm);
  presses({SDLK_F9});
  EXPECT_FALSE(state->quit_confirm);
  // The Escape key keeps working besides the binding.
  presses({SDLK_ESCAPE});
  EXPECT_TRUE(state->quit_confirm);
  presses({SDLK_ESCAPE});
  // F2 on row 6 starts an edit, and even then SDL_QUIT makes handle_event return true.
  state->row = 6;
  presses({SDLK_F2});
  const SDL_Event quit = quit_event();
  EXPECT_TRUE(tessarin_gb_runtime_menu_handle_event(&app, &quit));
}

TEST_F(MenuRules, StartInPlayModesOnlySaysWhere) {
  // For modes 0 to 4, Return on row 0 changes no mode and only sets this status; the status is
  // reset to READY first so each pass sees it set afresh.
  for (int mode = 0; mode <= 4; ++mode) {
    std::strcpy(state->status, "READY");
    state->mode = mode;
    state->row = 0;
    EXPECT_FALSE(press(SDLK_RETURN));
    EXPECT_STREQ(state->status, "START FROM TESSARIN CLIENT") << mode;
    EXPECT_EQ(state->mode, mode);
  }
  // No selection check: a missing cart changes nothing about that.
  std::strcpy(state->slot1, "gone.gb");
  state->mode = 0;
  EXPECT_FALSE(press(SDLK_RETURN));
  EXPECT_STREQ(state->status, "START FROM TESSARIN CLIENT");
}

TEST_F(MenuRules, DisplayScaleChangeIsSavedInTheFrame) {
  // Row 10 is the display scale; two Rights set scale_changed, and apply_scale_change clears it,
  // writes display_scale=2 to the config and sets TESSARIN_EMULATOR_DISPLAY_SCALE to 2.
  state->row = 10;
  presses({SDLK_RIGHT, SDLK_RIGHT});
  EXPECT_TRUE(state->scale_changed);
  tessarin_gb_runtime_menu_apply_scale_change(&app);
  EXPECT_FALSE(state->scale_changed);
  EXPECT_STREQ(state->status, "DISPLAY SCALE SAVED");
  EXPECT_NE(space.config().find("display_scale=2"), std::string::npos) << space.config();
  EXPECT_STREQ(SDL_getenv("TESSARIN_EMULATOR_DISPLAY_SCALE"), "2");
  // Two Lefts go back to the value that apply then exports as AUTO.
  presses({SDLK_LEFT, SDLK_LEFT});
  tessarin_gb_runtime_menu_apply_scale_change(&app);
  EXPECT_STREQ(SDL_getenv("TESSARIN_EMULATOR_DISPLAY_SCALE"), "AUTO");

  // A config path that is a folder cannot be written.
  fs::create_directories(space.path("folder"));
  // With the config path on a directory, apply reports the failed save but still clears
  // scale_changed.
  env_guard folder("GB_RUNTIME_KEY_CONFIG", space.path("folder").c_str());
  presses({SDLK_RIGHT});
  tessarin_gb_runtime_menu_apply_scale_change(&app);
  EXPECT_STREQ(state->status, "DISPLAY SCALE SAVE FAILED");
  EXPECT_FALSE(state->scale_changed);
}

// ---- key config screen -----------------------------------------------------

class KeyConfigRules : public MenuRules {
 protected:
  // Owned by the fixture and passed by pointer: open stores the main menu row in saved_row, and
  // close takes it back.
  int selected = 0;
  std::int32_t saved_row = 0;
  void open() {
    // Row 7 is set first so that close can be seen to restore it.
    state->row = 7;
    tessarin_gb_runtime_key_config_menu_open(state.get(), &selected, &saved_row);
  }
  // True means the screen stays open, so sends fails on any key that leaves it.
  bool send(SDL_Keycode sym) {
    const SDL_Event event = key(sym);
    return tessarin_gb_runtime_key_config_menu_handle_event(state.get(), &selected, &event);
  }
  void sends(const std::vector<SDL_Keycode> &syms) {
    for (SDL_Keycode sym : syms) EXPECT_TRUE(send(sym)) << SDL_GetKeyName(sym);
  }
};

TEST_F(KeyConfigRules, SlotCaptureWithRefusals) {
  open();
  EXPECT_STREQ(state->status, "KEY CONFIG");
  EXPECT_EQ(selected, 0);
  // Return on item 0 starts capturing slot 1. Steps 0 to 3 fill the last four entries and steps 4
  // to 7 the four directions, which is why q, w, RSHIFT, RETURN, l, j, i, k end as
  // L,J,I,K,Q,W,RSHIFT,RETURN.
  sends({SDLK_RETURN});
  EXPECT_EQ(state->capture_target, 1);
  EXPECT_STREQ(state->status, "CONFIG SLOT1");
  // Up is refused at step 0, and the step stays 0.
  sends({SDLK_UP});
  EXPECT_STREQ(state->status, "ARROWS ARE DIRECTION ONLY");
  EXPECT_EQ(state->capture_step, 0);
  sends({SDLK_q, SDLK_w, SDLK_RSHIFT, SDLK_RETURN});
  EXPECT_EQ(state->capture_step, 4);
  // At step 4, the first direction, Return and keypad Enter are both refused.
  sends({SDLK_RETURN});
  EXPECT_STREQ(state->status, "ENTER CANNOT BE DIRECTION");
  sends({SDLK_KP_ENTER});
  EXPECT_EQ(state->capture_step, 4);
  // Nothing in use changes until the eighth key.
  EXPECT_EQ(state->slot1_keys[4], SDLK_z);
  sends({SDLK_l, SDLK_j, SDLK_i});
  // After seven keys the config is still absent: nothing is written before the eighth key.
  EXPECT_EQ(space.config(), "<missing>");
  sends({SDLK_k});
  EXPECT_EQ(state->capture_target, 0);
  EXPECT_STREQ(state->status, "KEY CONFIG SAVED");
  EXPECT_STREQ(state->slot1_keys_text, "L,J,I,K,Q,W,RSHIFT,RETURN");
  EXPECT_NE(space.config().find("slot1_keys=L,J,I,K,Q,W,RSHIFT,RETURN"), std::string::npos);
}

TEST_F(KeyConfigRules, SpecExampleAndCancel) {
  open();
  // The five items wrap: 0 to 1, back to 0, then to 4; two Downs then go 4 to 0 to 1.
  sends({SDLK_DOWN, SDLK_UP, SDLK_UP});
  EXPECT_EQ(selected, 4);
  sends({SDLK_DOWN, SDLK_DOWN});
  EXPECT_EQ(selected, 1);
  sends({SDLK_RETURN});
  EXPECT_EQ(state->capture_target, 2);
  // Slot 2 takes its keys in capture order, so this sequence gives the default text.
  sends({SDLK_z, SDLK_x, SDLK_RSHIFT, SDLK_RETURN, SDLK_RIGHT, SDLK_LEFT, SDLK_UP, SDLK_DOWN});
  EXPECT_STREQ(state->slot2_keys_text, "Right,Left,Up,Down,Z,X,RSHIFT,RETURN");
  EXPECT_STREQ(state->status, "KEY CONFIG SAVED");

  // The config is read first so the cancel can be shown to write nothing.
  const std::string before = space.config();
  sends({SDLK_UP, SDLK_RETURN});
  EXPECT_EQ(state->capture_target, 1);
  sends({SDLK_q, SDLK_w});
  // Escape during a slot capture drops the partial capture: slot1_keys[4] is still Z and the
  // config is unchanged.
  sends({SDLK_ESCAPE});
  EXPECT_STREQ(state->status, "KEY CONFIG CANCELED");
  EXPECT_EQ(state->capture_target, 0);
  EXPECT_EQ(state->slot1_keys[4], SDLK_z);
  EXPECT_EQ(space.config(), before);
  // Escape now leaves the screen.
  EXPECT_FALSE(send(SDLK_ESCAPE));
  tessarin_gb_runtime_key_config_menu_close(state.get(), saved_row);
  EXPECT_EQ(state->row, 7);
  EXPECT_STREQ(state->status, "READY");
}

TEST_F(KeyConfigRules, UtilityCaptureTakesEscape) {
  open();
  // Item 2 holds the utility keys, captured in five steps: fast, screenshot, escape, turbo hold,
  // reset, as the config lines below show.
  sends({SDLK_DOWN, SDLK_DOWN, SDLK_RETURN});
  EXPECT_EQ(state->capture_target, 3);
  EXPECT_STREQ(state->status, "CONFIG UTILS");
  sends({SDLK_LEFT});
  EXPECT_STREQ(state->status, "ARROWS ARE DIRECTION ONLY");
  // Unlike a slot capture, Escape is taken as a key here, and each step lands in the state at
  // once.
  sends({SDLK_ESCAPE});
  // Taken at once, straight into the state.
  EXPECT_EQ(state->fast_key, SDLK_ESCAPE);
  sends({SDLK_F6, SDLK_F9, SDLK_F7});
  EXPECT_EQ(state->escape_key, SDLK_F9);
  sends({SDLK_F8});
  EXPECT_EQ(state->capture_target, 0);
  EXPECT_STREQ(state->status, "KEY CONFIG SAVED");
  EXPECT_STREQ(state->escape_key_text, "F9");
  const std::string config = space.config();
  for (const char *line : {"fast_key=Escape", "screenshot_key=F6", "escape_key=F9", "turbo_hold_key=F7",
                           "reset_key=F8"})
    EXPECT_NE(config.find(line), std::string::npos) << line << "\n" << config;
  // The new escape binding leaves the screen; Escape too.
  EXPECT_FALSE(send(SDLK_F9));
}

TEST_F(KeyConfigRules, QuitDuringUtilityCaptureKeepsGivenKeys) {
  open();
  // F6 fills the fast step before the quit; close ends the capture and restores the row, and F6
  // stays because each utility step already went into the state.
  sends({SDLK_DOWN, SDLK_DOWN, SDLK_RETURN, SDLK_F6});
  const SDL_Event quit = quit_event();
  EXPECT_FALSE(tessarin_gb_runtime_key_config_menu_handle_event(state.get(), &selected, &quit));
  tessarin_gb_runtime_key_config_menu_close(state.get(), saved_row);
  EXPECT_EQ(state->fast_key, SDLK_F6);
  EXPECT_STREQ(state->fast_key_text, "F6");
  EXPECT_EQ(state->capture_target, 0);
  EXPECT_EQ(state->row, 7);
}

TEST_F(KeyConfigRules, ResetToDefaults) {
  // Both keys are changed before opening so the reset can be seen to restore the defaults.
  state->fast_key = SDLK_F5;
  state->slot1_keys[0] = SDLK_q;
  open();
  // Up twice from 0 goes to 4 and then 3, the reset item.
  sends({SDLK_UP, SDLK_UP, SDLK_RETURN});
  EXPECT_STREQ(state->status, "KEY CONFIG RESET");
  EXPECT_EQ(state->fast_key, SDLK_f);
  EXPECT_EQ(state->slot1_keys[0], SDLK_RIGHT);
  // line_end is appended so the search matches a value of exactly F; a line such as fast_key=F5
  // would not match.
  EXPECT_NE(space.config().find(std::string("fast_key=F") + line_end), std::string::npos) << space.config();

  fs::create_directories(space.path("folder"));
  // With the config on a directory the reset still restores the state, fast_key going from F5 back
  // to f, but the save fails.
  env_guard folder("GB_RUNTIME_KEY_CONFIG", space.path("folder").c_str());
  state->fast_key = SDLK_F5;
  sends({SDLK_RETURN});
  EXPECT_STREQ(state->status, "KEY CONFIG RESET SAVE FAILED");
  EXPECT_EQ(state->fast_key, SDLK_f);
  // Activating BACK leaves; the failure is still there to be read.
  EXPECT_TRUE(send(SDLK_DOWN));
  EXPECT_FALSE(send(SDLK_RETURN));
  // close keeps the failure text; after a fresh open sets KEY CONFIG, close shows READY.
  tessarin_gb_runtime_key_config_menu_close(state.get(), saved_row);
  EXPECT_STREQ(state->status, "KEY CONFIG RESET SAVE FAILED");
  // The next message replaces it; leaving then says READY again.
  open();
  EXPECT_STREQ(state->status, "KEY CONFIG");
  tessarin_gb_runtime_key_config_menu_close(state.get(), saved_row);
  EXPECT_STREQ(state->status, "READY");
}

// ---- screenshot viewer -----------------------------------------------------

class ViewerRules : public MenuRules {
 protected:
  // Held on the heap; every handle_event call here passes nullptr as its second argument.
  std::unique_ptr<tessarin_gb_runtime_screenshot_viewer> viewer =
      std::make_unique<tessarin_gb_runtime_screenshot_viewer>();
  tessarin_gb_runtime_viewer_action send(SDL_Keycode sym) {
    const SDL_Event event = key(sym);
    return tessarin_gb_runtime_screenshot_viewer_handle_event(viewer.get(), nullptr, &event);
  }
  // Reads the entry at index, so it is only called while the list is not empty.
  std::string shown() const { return viewer->list.entries[viewer->index]; }
};

TEST_F(ViewerRules, SteppingAndDeleting) {
  // a.bmp, b.BMP and c.bmp are listed and notes.txt is not, so an upper-case extension counts;
  // open starts on the last entry, c.bmp.
  for (const char *name : {"a.bmp", "b.BMP", "c.bmp", "notes.txt"}) space.add_file(std::string("screenshot/") + name);
  tessarin_gb_runtime_screenshot_viewer_open(viewer.get(), state->slot1_keys, state->escape_key);
  ASSERT_EQ(viewer->list.count, 3u);
  EXPECT_EQ(shown(), "c.bmp");
  EXPECT_STREQ(viewer->message, "SCREENSHOT/ STORES SELF MODE CAPTURES");
  // Right on the last entry wraps to the first and returns redraw; Left wraps back, Down then Up
  // ends where it began, and unbound q returns none.
  EXPECT_EQ(send(SDLK_RIGHT), tessarin_gb_runtime_viewer_action::redraw);
  EXPECT_EQ(shown(), "a.bmp");
  send(SDLK_LEFT);
  EXPECT_EQ(shown(), "c.bmp");
  send(SDLK_DOWN);
  send(SDLK_UP);
  EXPECT_EQ(shown(), "c.bmp");
  EXPECT_EQ(send(SDLK_q), tessarin_gb_runtime_viewer_action::none);

  // Enter on the initial NO cancels.
  send(SDLK_d);
  EXPECT_TRUE(viewer->box_open);
  EXPECT_FALSE(viewer->yes);
  EXPECT_STREQ(viewer->message, "CONFIRM DELETE");
  send(SDLK_DELETE);
  EXPECT_TRUE(viewer->box_open);
  EXPECT_FALSE(viewer->yes);
  send(SDLK_RETURN);
  EXPECT_FALSE(viewer->box_open);
  EXPECT_STREQ(viewer->message, "DELETE CANCELED");
  EXPECT_TRUE(fs::exists(space.path("screenshot/c.bmp")));
  // Escape in the box closes only the box.
  send(SDLK_BACKSPACE);
  EXPECT_EQ(send(SDLK_ESCAPE), tessarin_gb_runtime_viewer_action::redraw);
  EXPECT_FALSE(viewer->box_open);

  // Right then Enter deletes; the index moves to the new last entry.
  send(SDLK_d);
  send(SDLK_RIGHT);
  EXPECT_TRUE(viewer->yes);
  send(SDLK_RETURN);
  EXPECT_STREQ(viewer->message, "DELETED");
  EXPECT_FALSE(fs::exists(space.path("screenshot/c.bmp")));
  EXPECT_EQ(viewer->list.count, 2u);
  EXPECT_EQ(viewer->index, 1u);
  EXPECT_EQ(shown(), "b.BMP");
  send(SDLK_RIGHT);
  EXPECT_STREQ(viewer->message, "DELETED");

  // A file already gone: the entry stays.
  fs::remove(space.path("screenshot/a.bmp"));
  send(SDLK_d);
  send(SDLK_LEFT);
  send(SDLK_z);  // A of slot 1
  EXPECT_STREQ(viewer->message, "DELETE FAILED");
  EXPECT_EQ(viewer->list.count, 2u);

  // With the box shut, Escape leaves the viewer.
  EXPECT_EQ(send(SDLK_ESCAPE), tessarin_gb_runtime_viewer_action::leave);
}

TEST_F(ViewerRules, DeletingTheOnlyEntryAndLeaving) {
  space.add_file("screenshot/only.bmp");
  tessarin_gb_runtime_screenshot_viewer_open(viewer.get(), state->slot1_keys, state->escape_key);
  // Up toggles to YES and keypad Enter confirms; the list empties and the index is 0.
  send(SDLK_d);
  send(SDLK_UP);
  send(SDLK_KP_ENTER);
  EXPECT_EQ(viewer->list.count, 0u);
  EXPECT_EQ(viewer->index, 0u);
  // With nothing left any key leaves.
  EXPECT_EQ(send(SDLK_q), tessarin_gb_runtime_viewer_action::leave);

  space.add_file("screenshot/again.bmp");
  // Each open reads the folder again. Return outside the box leaves, and so do slot 1 A and
  // SDL_QUIT.
  tessarin_gb_runtime_screenshot_viewer_open(viewer.get(), state->slot1_keys, state->escape_key);
  EXPECT_EQ(send(SDLK_RETURN), tessarin_gb_runtime_viewer_action::leave);
  tessarin_gb_runtime_screenshot_viewer_open(viewer.get(), state->slot1_keys, state->escape_key);
  EXPECT_EQ(send(SDLK_z), tessarin_gb_runtime_viewer_action::leave);
  const SDL_Event quit = quit_event();
  EXPECT_EQ(tessarin_gb_runtime_screenshot_viewer_handle_event(viewer.get(), nullptr, &quit),
            tessarin_gb_runtime_viewer_action::leave);
  // Without a binding list only the fixed keys work.
  tessarin_gb_runtime_screenshot_viewer_open(viewer.get(), nullptr, SDLK_F9);
  EXPECT_EQ(send(SDLK_z), tessarin_gb_runtime_viewer_action::none);
  EXPECT_EQ(send(SDLK_F9), tessarin_gb_runtime_viewer_action::leave);
}

// More screenshots than the viewer holds: it holds the first 64 in sorted
// order, opens on the last of them, reaches the very first, and says that
// the list is cut.
TEST_F(ViewerRules, TheListIsCutAfterSorting) {
  std::vector<std::string> names;
  // Files run from s1099 down to s1000; sorted, the first 64 are s1000 to s1063, so open shows
  // s1063.bmp and Right wraps to s1000.bmp.
  for (int i = 99; i >= 0; --i) {
    names.push_back("s" + std::to_string(1000 + i) + ".bmp");
    space.add_file("screenshot/" + names.back());
  }
  std::sort(names.begin(), names.end());
  tessarin_gb_runtime_screenshot_viewer_open(viewer.get(), state->slot1_keys, state->escape_key);
  ASSERT_EQ(viewer->list.count, 64u);
  EXPECT_EQ(shown(), names[63]);
  EXPECT_STREQ(viewer->message, "FIRST 64 OF 100 SCREENSHOTS LISTED");
  send(SDLK_RIGHT);
  EXPECT_EQ(shown(), names[0]);
}

TEST(GbScreenshotPath, Rules) {
  // With 512 bytes and the 11-character prefix screenshot/, a 500-character name needs 511 bytes
  // plus NUL and fits; 501 does not, and out is then left empty.
  char out[512];
  EXPECT_TRUE(screenshot_path_from_filename("a.bmp", out));
  EXPECT_STREQ(out, "screenshot/a.bmp");
  // An empty name is refused, as is any name with a slash or backslash.
  EXPECT_FALSE(screenshot_path_from_filename("", out));
  EXPECT_FALSE(screenshot_path_from_filename("x/a.bmp", out));
  EXPECT_FALSE(screenshot_path_from_filename("x\\a.bmp", out));
  const std::string fits(500, 'n');
  EXPECT_TRUE(screenshot_path_from_filename(fits.c_str(), out));
  const std::string too_long(501, 'n');
  EXPECT_FALSE(screenshot_path_from_filename(too_long.c_str(), out));
  EXPECT_STREQ(out, "");
}

// ---- controllers -------------------------------------------------------------

// SDL's own virtual game controller, bound into slot 1 by its button codes.
class ControllerRules : public KeyConfigRules {
 protected:
  SDL_Joystick *joystick = nullptr;
  // The virtual controller needs SDL's video and game controller parts; with the dummy video
  // driver no window appears, and background events let the pad work without focus.
  void SetUp() override {
    SDL_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // Skipped when real joysticks exist, so the virtual device is the only one present.
    if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "real joysticks are attached";
    // The ROMs and startup from MenuRules come only after SDL is up and the skip check has passed.
    MenuRules::SetUp();
    // 6 axes, 15 buttons and no hats; button() passes SDL_GameControllerButton codes as the
    // virtual button numbers.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    // The attach events go to the key config device handler before the controllers are opened.
    for (const SDL_Event &event : pump()) tessarin_gb_runtime_key_config_handle_device_event(&event);
    tessarin_gb_runtime_key_config_open_game_controllers();
    joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    ASSERT_NE(joystick, nullptr);
    // Events made by the opening are drained so the tests start with an empty queue.
    pump();
    // Slot 1 Down and A become pad codes; the other six entries keep their keyboard defaults.
    state->slot1_keys[TESSARIN_GB_RUNTIME_KEY_DOWN] =
        tessarin_gb_runtime_key_config_code_from_controller_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    state->slot1_keys[TESSARIN_GB_RUNTIME_KEY_A] =
        tessarin_gb_runtime_key_config_code_from_controller_button(SDL_CONTROLLER_BUTTON_A);
  }
  void TearDown() override {
    tessarin_gb_runtime_key_config_close_game_controllers();
    SDL_Quit();
  }
  static std::vector<SDL_Event> pump() {
    // SDL_JoystickUpdate runs first so that changed virtual buttons turn into events before
    // polling.
    SDL_JoystickUpdate();
    std::vector<SDL_Event> events;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) events.push_back(event);
    return events;
  }
  std::vector<SDL_Event> button(int number, bool down) {
    SDL_JoystickSetVirtualButton(joystick, number, down ? 1 : 0);
    return pump();
  }
  // Every event a press and a release make, handed to the main menu.
  bool menu_button(int number) {
    bool stop = false;
    for (bool down : {true, false}) {
      // The handler is called before the || so every event reaches it, even after an earlier one
      // returned true.
      for (const SDL_Event &event : button(number, down)) stop = tessarin_gb_runtime_menu_handle_event(&app, &event) || stop;
    }
    return stop;
  }
};

TEST_F(ControllerRules, MenuMovesAndIgnoresPadWhileEditing) {
  // Dpad Down moves to row 1 and five more reach row 6; during the edit, pad A and Down are
  // ignored.
  EXPECT_FALSE(menu_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN));
  EXPECT_EQ(state->row, 1);
  for (int i = 0; i < 5; ++i) menu_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  EXPECT_EQ(state->row, 6);
  presses({SDLK_F2});
  ASSERT_TRUE(state->editing);
  menu_button(SDL_CONTROLLER_BUTTON_A);
  menu_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  EXPECT_EQ(state->row, 6);
  EXPECT_TRUE(state->editing);
  presses({SDLK_RETURN});
  // A on DISCOVER cycles it; the escape binding on the pad opens the box.
  state->row = 5;
  menu_button(SDL_CONTROLLER_BUTTON_A);
  EXPECT_FALSE(state->discover);
  state->escape_key = tessarin_gb_runtime_key_config_code_from_controller_button(SDL_CONTROLLER_BUTTON_BACK);
  menu_button(SDL_CONTROLLER_BUTTON_BACK);
  EXPECT_TRUE(state->quit_confirm);
  EXPECT_FALSE(state->quit_yes);
  // A on NO closes the box.
  EXPECT_FALSE(menu_button(SDL_CONTROLLER_BUTTON_A));
  EXPECT_FALSE(state->quit_confirm);
}

TEST_F(ControllerRules, HeldButtonFillsOneCaptureStep) {
  open();
  sends({SDLK_RETURN});
  ASSERT_EQ(state->capture_target, 1);
  auto feed = [&](const std::vector<SDL_Event> &events) {
    // The return value is ignored; only the capture fields are checked.
    for (const SDL_Event &event : events) tessarin_gb_runtime_key_config_menu_handle_event(state.get(), &selected, &event);
  };
  // X down fills step 0 and sets capture_held; Y pressed while X is held is ignored, and after
  // both are released X fills step 1, so capture_keys[4] and [5] match.
  feed(button(SDL_CONTROLLER_BUTTON_X, true));
  EXPECT_EQ(state->capture_step, 1);
  EXPECT_TRUE(state->capture_held);
  feed(button(SDL_CONTROLLER_BUTTON_Y, true));  // still held: nothing
  EXPECT_EQ(state->capture_step, 1);
  feed(button(SDL_CONTROLLER_BUTTON_Y, false));
  feed(button(SDL_CONTROLLER_BUTTON_X, false));
  EXPECT_FALSE(state->capture_held);
  feed(button(SDL_CONTROLLER_BUTTON_X, true));
  EXPECT_EQ(state->capture_step, 2);
  EXPECT_EQ(state->capture_keys[4], state->capture_keys[5]);
  feed(button(SDL_CONTROLLER_BUTTON_X, false));
  // Pad directions may fill any step, and the pad cannot cancel.
  state->escape_key = tessarin_gb_runtime_key_config_code_from_controller_button(SDL_CONTROLLER_BUTTON_BACK);
  feed(button(SDL_CONTROLLER_BUTTON_BACK, true));
  feed(button(SDL_CONTROLLER_BUTTON_BACK, false));
  EXPECT_EQ(state->capture_step, 3);
  EXPECT_EQ(state->capture_target, 1);
  EXPECT_NE(state->capture_keys[6], state->capture_keys[4]);
  EXPECT_NE(state->capture_keys[6], 0);
}

TEST_F(ControllerRules, KeyConfigAndViewerByPad) {
  auto feed_key_config = [&](int number) {
    bool stay = true;
    for (bool down : {true, false}) {
      // The handler is called before the &&, so every event is delivered even after one returned
      // false.
      for (const SDL_Event &event : button(number, down))
        stay = tessarin_gb_runtime_key_config_menu_handle_event(state.get(), &selected, &event) && stay;
    }
    return stay;
  };
  open();
  // Dpad Down moves to item 1; X is not bound and does nothing; BACK as the escape binding leaves.
  EXPECT_TRUE(feed_key_config(SDL_CONTROLLER_BUTTON_DPAD_DOWN));
  EXPECT_EQ(selected, 1);
  EXPECT_TRUE(feed_key_config(SDL_CONTROLLER_BUTTON_X));  // not bound
  EXPECT_EQ(selected, 1);
  state->escape_key = tessarin_gb_runtime_key_config_code_from_controller_button(SDL_CONTROLLER_BUTTON_BACK);
  EXPECT_FALSE(feed_key_config(SDL_CONTROLLER_BUTTON_BACK));

  // An empty viewer: only a slot 1 button or the escape binding leaves.
  auto viewer = std::make_unique<tessarin_gb_runtime_screenshot_viewer>();
  auto feed_viewer = [&](int number) {
    auto action = tessarin_gb_runtime_viewer_action::none;
    for (bool down : {true, false}) {
      for (const SDL_Event &event : button(number, down)) {
        const auto got = tessarin_gb_runtime_screenshot_viewer_handle_event(viewer.get(), nullptr, &event);
        // Keeps leave if any event of the press or release returned it.
        if (got == tessarin_gb_runtime_viewer_action::leave) action = got;
      }
    }
    return action;
  };
  // The viewer is opened with slot 1 keys and the BACK escape code, in a screenshot folder that
  // holds no files.
  tessarin_gb_runtime_screenshot_viewer_open(viewer.get(), state->slot1_keys, state->escape_key);
  ASSERT_EQ(viewer->list.count, 0u);
  EXPECT_EQ(feed_viewer(SDL_CONTROLLER_BUTTON_X), tessarin_gb_runtime_viewer_action::none);
  EXPECT_EQ(feed_viewer(SDL_CONTROLLER_BUTTON_A), tessarin_gb_runtime_viewer_action::leave);
  EXPECT_EQ(feed_viewer(SDL_CONTROLLER_BUTTON_BACK), tessarin_gb_runtime_viewer_action::leave);

  // With pictures the pad steps but cannot open the delete box.
  space.add_file("screenshot/a.bmp");
  space.add_file("screenshot/b.bmp");
  tessarin_gb_runtime_screenshot_viewer_open(viewer.get(), state->slot1_keys, state->escape_key);
  // With two files it opens on index 1; dpad Down steps to 0 without opening the box, and A
  // leaves.
  EXPECT_EQ(viewer->index, 1u);
  feed_viewer(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  EXPECT_EQ(viewer->index, 0u);
  EXPECT_FALSE(viewer->box_open);
  EXPECT_EQ(feed_viewer(SDL_CONTROLLER_BUTTON_A), tessarin_gb_runtime_viewer_action::leave);
}

}  // namespace
