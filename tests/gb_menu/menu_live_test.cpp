// The real menu program in a real window on a private X server, driven by
// key presses through XTEST and checked on the screen, in its log lines
// and in the files it writes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gb_menu/menu_config.h"
#include "gb_menu/menu_state.h"
#include "gb_runtime/net_compat.h"
#include "platform/clock.h"
#include "tests/support/test_env.h"
#include "tests/gb_menu/gb_menu_support.h"

namespace {

using namespace gbmenu_test;
namespace fs = std::filesystem;

std::string local_host() {
  char host[128];
  if (!tessarin_gb_runtime_detect_local_ipv4(host, sizeof host)) return "127.0.0.1";
  return host;
}

class GbMenuLive : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp stops the test body from running, so a machine without the needed tools
  // reports a skip rather than a failure.
  void SetUp() override {
    const std::string missing = missing_tools();
    if (!missing.empty()) GTEST_SKIP() << "missing: " << missing;
  }
  // Scratch folder shared by each test and its menu: the menu reads roms/, screenshot/ and its
  // settings from here, and the test reads the written config back through it.
  workspace space;
  // Expected main screen when roms/a.gb is the only cart: the default view with slot 1 showing
  // a.gb and the cursor on the given row. Rows count from 0 (START); the log names row 1 SLOT1
  // CART, row 5 DISCOVER and row 7 PORT, and values[] is indexed by the same row numbers.
  main_view view_with(int row) {
    main_view view = default_view(local_host());
    view.values[1] = "a.gb";
    view.row = row;
    return view;
  }
};

// What the screen must show: a layout painted, or a picture as it is.
image expected(const screen_layout &layout) { return paint(layout); }
// Lets EXPECT_SCREEN take either a layout, painted on the spot, or an image already prepared, such
// as a scaled one.
image expected(const image &picture) { return picture; }

// wait_screen polls the window until it matches or gives up, filling in the pixel difference; on
// failure both that and the menu's failure() text are printed. The do-while(0) wrapper makes the
// macro a single statement after an unbraced if.
#define EXPECT_SCREEN(menu, layout)                                 \
  do {                                                              \
    std::string difference_;                                        \
    EXPECT_TRUE((menu).wait_screen(expected(layout), &difference_)) \
        << difference_ << "\n"                                      \
        << (menu).failure();                                        \
  } while (0)

TEST_F(GbMenuLive, NavigationEditingAndQuitBox) {
  space.add_file("roms/a.gb");
  live_menu menu(space);
  ASSERT_TRUE(menu.ready()) << menu.failure();
  EXPECT_SCREEN(menu, main_screen(view_with(0)));

  // Up on row 0 wraps to row 10, the last row; the input line records the row the press came from,
  // before the move.
  menu.keys({"Up"});
  EXPECT_SCREEN(menu, main_screen(view_with(10)));
  EXPECT_NE(menu.err().find("menu input: source=keyboard row=0(START) mode=SELF button_mask=0x04 editing=0 "
                            "quit_confirm=0 quit_yes=0\n"),
            std::string::npos)
      << menu.err();
  EXPECT_NE(menu.err().find("menu event: SDL_WINDOWEVENT SHOWN window="), std::string::npos) << menu.err();
  // Down on row 10 wraps back to row 0, as the after-line shows.
  menu.keys({"Down"});
  EXPECT_TRUE(menu.wait_err("after keyboard down row=0(START)"));

  // F2 on a row without text.
  menu.keys({"Down", "Down", "Down", "F2"});
  // Three Downs reach row 3, which holds no editable text, so F2 only shows which rows it edits
  // and editing stays off.
  main_view refused = view_with(3);
  refused.status = "F2 EDITS CART HOST PORT";
  EXPECT_SCREEN(menu, main_screen(refused));

  // HOST: clear it, type past its capacity, take one byte back.
  menu.keys({"Down", "Down", "Down", "F2"});
  // Three more Downs reach row 6 (HOST); the status left by the refused F2 is still on screen once
  // editing starts.
  main_view editing = view_with(6);
  editing.status = "F2 EDITS CART HOST PORT";
  editing.editing = true;
  EXPECT_SCREEN(menu, main_screen(editing));
  // Twenty backspaces are assumed to empty the default host, so the typed text below is the whole
  // value.
  std::vector<std::string> backspaces(20, "BackSpace");
  menu.keys(backspaces);
  std::string typed;
  // 130 letters cycling a to z, more than the field holds: it keeps the first 127, the BackSpace
  // below drops the 127th, and characters 0 to 125 remain, which is want_host.
  for (int i = 0; i < 130; ++i) typed += static_cast<char>('a' + i % 26);
  menu.type(typed);
  // Only one of the two Downs moves the cursor from 6 to 7, so the Down sent while editing is not
  // taken as navigation; Return ends editing first.
  menu.keys({"BackSpace", "Down", "Return", "Down"});
  const std::string want_host = typed.substr(0, 126);
  // The whole state line is matched, so slots, speed, scale and the 126-letter host are all
  // checked together.
  EXPECT_TRUE(menu.wait_err("after keyboard down row=7(PORT) mode=SELF editing=0 quit_confirm=0 quit_yes=0 "
                            "slot1='a.gb' slot2='' speed=x1 scale=0 host='" +
                            want_host + "'"))
      << menu.failure();
  editing.values[6] = want_host;
  editing.editing = false;
  editing.row = 7;
  EXPECT_SCREEN(menu, main_screen(editing));

  // The box on NO, closed by Return; again, Left to YES, Return exits.
  menu.keys({"Escape"});
  // quit 1 draws the box with NO chosen and quit 2 with YES, as the presses below show.
  main_view box = editing;
  box.quit = 1;
  EXPECT_SCREEN(menu, main_screen(box));
  // Return on NO only closes the box; the screen goes back to the edited menu unchanged.
  menu.keys({"Return"});
  EXPECT_TRUE(menu.wait_err("menu quit: selected no, close confirm\n"));
  EXPECT_SCREEN(menu, main_screen(editing));
  // Escape reopens the box on NO and Left moves the choice to YES.
  menu.keys({"Escape", "Left"});
  box.quit = 2;
  EXPECT_SCREEN(menu, main_screen(box));
  menu.keys({"Return"});
  // Return on YES ends the program by itself, so the run must have exited with code 0 and logged
  // both quit lines.
  const program_result result = menu.finish();
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 0) << describe_run(result);
  EXPECT_NE(result.err.find("menu quit: confirmed yes, exiting menu loop\n"), std::string::npos);
  EXPECT_NE(result.err.find("menu exit: normal return without launching runtime\n"), std::string::npos);
}

TEST_F(GbMenuLive, StartInEachPlayModeAndDisplayScale) {
  space.add_file("roms/a.gb");
  live_menu menu(space);
  ASSERT_TRUE(menu.ready()) << menu.failure();
  const char *modes[] = {"SELF", "SERVER1", "SERVER2", "CLIENT", "LAN REMOTE"};
  for (int mode = 0; mode < 5; ++mode) {
    // Row 3 selects the mode: each Right steps to the next of the five modes, then three Ups bring
    // the cursor back to START.
    if (mode > 0) menu.keys({"Down", "Down", "Down", "Right", "Up", "Up", "Up"});
    menu.keys({"Return"});
    // Return on START is refused in every mode; the refusal is only logged, naming the mode it was
    // refused in.
    EXPECT_TRUE(menu.wait_err(std::string("menu state: standalone launch rejected row=0(START) mode=") + modes[mode]))
        << menu.failure();
  }
  // last_state_line takes the newest state line from the log, so these checks see the state after
  // the fifth refusal, in LAN REMOTE.
  EXPECT_NE(last_state_line(menu.err()).find("port='25170'"), std::string::npos) << last_state_line(menu.err());
  EXPECT_NE(last_state_line(menu.err()).find("status='START FROM TESSARIN CLIENT'"), std::string::npos);

  // With the automatic scale the window is 480 x 480 on this display.
  EXPECT_EQ(menu.window_size(), "480x480");
  // Up wraps from START to row 10, the scale row, and Right sets scale 1.
  menu.keys({"Up", "Right"});
  // One deadline covers both waits for the config file, which is written some time after the key
  // press.
  const std::uint64_t end = platform::ticks_ms() + wait_limit_ms;
  while (space.config().find("display_scale=1") == std::string::npos && platform::ticks_ms() < end)
    platform::sleep_ms(20);
  EXPECT_NE(space.config().find("display_scale=1"), std::string::npos) << space.config();
  EXPECT_EQ(menu.window_size(), "480x480");
  // Scale 2 is saved, but a 960-pixel window would not fit this display.
  menu.keys({"Right"});
  while (space.config().find("display_scale=2") == std::string::npos && platform::ticks_ms() < end)
    platform::sleep_ms(20);
  EXPECT_NE(space.config().find("display_scale=2"), std::string::npos) << space.config();
  EXPECT_EQ(menu.window_size(), "480x480");
  // Down wraps to START; the state line written then carries scale 2 and the saved status.
  menu.keys({"Down"});
  EXPECT_TRUE(menu.wait_err("after keyboard down row=0(START) mode=LAN REMOTE")) << menu.failure();
  EXPECT_NE(last_state_line(menu.err()).find("scale=2 "), std::string::npos) << last_state_line(menu.err());
  EXPECT_NE(last_state_line(menu.err()).find("status='DISPLAY SCALE SAVED'"), std::string::npos);
  const program_result result = menu.terminate();
  EXPECT_EQ(result.exit_code, 0) << describe_run(result);

  // The saved scale sizes the next window from the start, held to the display.
  live_menu again(space);
  // Scale 2 is read back from the config, yet the window still opens at 480 x 480.
  ASSERT_TRUE(again.ready()) << again.failure();
  EXPECT_EQ(again.window_size(), "480x480");
  again.terminate();
}

// A fixed scale is held to the usable display area as the automatic one is:
// on 1280 x 1024 the saved scale 3 opens a 960 x 960 window, on the display
// and showing the whole menu; scales 1 and 2 are taken as they are.
TEST_F(GbMenuLive, FixedDisplayScaleIsHeldToTheDisplay) {
  space.add_file("roms/a.gb");
  space.write_config("display_scale=3\n");
  // The last two arguments size the X screen at 1280 x 1024, and the config written above makes
  // the menu start with scale 3.
  live_menu menu(space, {}, {}, 1280, 1024);
  ASSERT_TRUE(menu.ready()) << menu.failure();
  EXPECT_EQ(menu.window_size(), "960x960");
  // (1280 - 960) / 2 = 160 and (1024 - 960) / 2 = 32: the held window is centred on the screen.
  EXPECT_EQ(menu.window_position(), "160,32");
  main_view view = view_with(0);
  // Row 10 still shows the saved value 3, though the window is drawn at a smaller scale.
  view.values[10] = "3";
  // The 960-pixel window is twice the 480-pixel base, so the painted layout is doubled before
  // comparing.
  EXPECT_SCREEN(menu, scaled(paint(main_screen(view)), 2));

  const std::uint64_t end = platform::ticks_ms() + wait_limit_ms;
  // Polls until the window reaches the wanted size or the shared deadline passes, then returns the
  // actual size so a failure shows what it was.
  auto wait_size = [&](const std::string &size) {
    while (menu.window_size() != size && platform::ticks_ms() < end) platform::sleep_ms(50);
    return menu.window_size();
  };
  // Up reaches the scale row; two Lefts step 3 to 2 to 1, and scale 1 gives 480 x 480.
  menu.keys({"Up", "Left", "Left"});
  EXPECT_EQ(wait_size("480x480"), "480x480");
  // Scale 2 is taken as it is: 960 x 960 fits this screen.
  menu.keys({"Right"});
  EXPECT_EQ(wait_size("960x960"), "960x960");
  // Three Lefts from 2 pass 1 and 0 (automatic) and wrap to the top scale.
  menu.keys({"Left", "Left", "Left"});  // 6
  while (space.config().find("display_scale=6") == std::string::npos && platform::ticks_ms() < end)
    platform::sleep_ms(20);
  EXPECT_NE(space.config().find("display_scale=6"), std::string::npos) << space.config();
  // Scale 6 is saved, but the window stays at the 960 x 960 limit and keeps its centred position.
  EXPECT_EQ(menu.window_size(), "960x960");
  EXPECT_EQ(menu.window_position(), "160,32");
  const program_result result = menu.terminate();
  EXPECT_EQ(result.exit_code, 0) << describe_run(result);
}

TEST_F(GbMenuLive, KeyConfigCaptures) {
  space.add_file("roms/a.gb");
  live_menu menu(space);
  ASSERT_TRUE(menu.ready()) << menu.failure();
  // A local menu state built through the same library calls gives the key lines the screen should
  // list; its text fields are overwritten below to follow each binding the test changes.
  auto state = std::make_unique<tessarin_gb_runtime_menu_state>();
  tessarin_gb_runtime_menu_state_init(state.get(), "x");
  tessarin_gb_runtime_menu_refresh_key_descriptions(state.get());

  // Left on row 3 turns SELF into KEY CONFIG, and Return on START opens that screen.
  menu.keys({"Down", "Down", "Down", "Left", "Up", "Up", "Up", "Return"});
  ASSERT_TRUE(menu.wait_err("menu action: open key config\n")) << menu.failure();
  EXPECT_SCREEN(menu, key_config_screen(0, key_config_lines(*state), "KEY CONFIG"));

  // Slot 1: an arrow for A and Return for RIGHT are refused.
  menu.keys({"Return", "Up"});
  EXPECT_SCREEN(menu, key_config_screen(0, key_config_lines(*state), "ARROWS ARE DIRECTION ONLY", "PRESS A"));
  // The capture asks for the four buttons from A first and then the directions from RIGHT, where
  // Return is refused.
  menu.keys({"q", "w", "e", "r", "Return"});
  EXPECT_SCREEN(menu, key_config_screen(0, key_config_lines(*state), "ENTER CANNOT BE DIRECTION", "PRESS RIGHT"));
  menu.keys({"l", "j", "i", "k"});
  // The saved list puts the four directions first and the buttons after, so the expected text is
  // L,J,I,K then Q,W,E,R.
  std::strcpy(state->slot1_keys_text, "L,J,I,K,Q,W,E,R");
  EXPECT_SCREEN(menu, key_config_screen(0, key_config_lines(*state), "KEY CONFIG SAVED"));
  EXPECT_NE(space.config().find("slot1_keys=L,J,I,K,Q,W,E,R"), std::string::npos) << space.config();

  // Utility keys: the box says that Escape is taken, and it becomes the
  // FAST key.
  menu.keys({"Down", "Down", "Return"});
  // Row 2 captures the utility keys, starting with FAST.
  EXPECT_SCREEN(menu, key_config_screen(2, key_config_lines(*state), "CONFIG UTILS", "PRESS FAST",
                                        utility_capture_hint));
  menu.keys({"Escape"});
  EXPECT_SCREEN(menu, key_config_screen(2, key_config_lines(*state), "CONFIG UTILS", "PRESS SHOT",
                                        utility_capture_hint));
  // The capture runs FAST, SHOT, escape, turbo hold, reset, so these four keys land in the fields
  // set below in that order after Escape took FAST.
  menu.keys({"F6", "F9", "F7", "F8"});
  std::strcpy(state->fast_key_text, "Escape");
  std::strcpy(state->screenshot_key_text, "F6");
  std::strcpy(state->escape_key_text, "F9");
  std::strcpy(state->turbo_hold_key_text, "F7");
  std::strcpy(state->reset_key_text, "F8");
  EXPECT_SCREEN(menu, key_config_screen(2, key_config_lines(*state), "KEY CONFIG SAVED"));
  // Kept whole so the cancel below can be checked to leave the file byte for byte as it was.
  const std::string saved = space.config();
  EXPECT_NE(saved.find("fast_key=Escape"), std::string::npos) << saved;
  EXPECT_NE(saved.find("escape_key=F9"), std::string::npos) << saved;

  // A slot capture abandoned by Escape leaves the file alone.
  menu.keys({"Up", "Return", "q", "Escape"});
  EXPECT_SCREEN(menu, key_config_screen(1, key_config_lines(*state), "KEY CONFIG CANCELED"));
  EXPECT_EQ(space.config(), saved);

  // Back in the menu on the same row; F9 is now the quit binding.
  menu.keys({"Escape"});
  main_view view = view_with(0);
  view.values[3] = "KEY CONFIG";
  view.values[4] = view.values[9] = "SELF ONLY";
  EXPECT_SCREEN(menu, main_screen(view));
  // F9, now the escape binding, opens the box on NO; a second F9 closes it, logged as a cancel.
  menu.keys({"F9"});
  view.quit = 1;
  EXPECT_SCREEN(menu, main_screen(view));
  menu.keys({"F9"});
  EXPECT_TRUE(menu.wait_err("menu quit: canceled by escape\n"));
  // Q is A of slot 1 now, and L is RIGHT.
  menu.keys({"F9", "l", "q"});
  const program_result result = menu.finish();
  EXPECT_EQ(result.exit_code, 0) << describe_run(result);
  EXPECT_NE(result.err.find("menu quit: confirmed yes, exiting menu loop"), std::string::npos);
}

// Saves that fail (a folder in the place of the settings' work file) say
// so whole, and the failure is still shown after the key config screen.
TEST_F(GbMenuLive, SaveFailuresStayReadable) {
  space.add_file("roms/a.gb");
  // With a folder at the work file's path every save fails, and the settings file itself is never
  // created.
  fs::create_directories(space.path("config/gb_runtime_keys.conf.part"));
  live_menu menu(space);
  ASSERT_TRUE(menu.ready()) << menu.failure();
  // Up to the scale row and Right to 1: the screen shows the new value with the failed-save
  // status.
  menu.keys({"Up", "Right"});
  main_view view = view_with(10);
  view.values[10] = "1";
  view.status = "DISPLAY SCALE SAVE FAILED";
  EXPECT_SCREEN(menu, main_screen(view));

  auto state = std::make_unique<tessarin_gb_runtime_menu_state>();
  tessarin_gb_runtime_menu_state_init(state.get(), "x");
  tessarin_gb_runtime_menu_refresh_key_descriptions(state.get());
  // Four Downs from row 10 wrap round to row 3; Left selects KEY CONFIG and Return on START opens
  // it.
  menu.keys({"Down", "Down", "Down", "Down", "Left", "Up", "Up", "Up", "Return"});
  ASSERT_TRUE(menu.wait_err("menu action: open key config\n")) << menu.failure();
  // Two Ups land on row 3 of the key config screen, the reset entry, whose save fails too.
  menu.keys({"Up", "Up", "Return"});
  EXPECT_SCREEN(menu, key_config_screen(3, key_config_lines(*state), "KEY CONFIG RESET SAVE FAILED"));
  menu.keys({"Escape"});
  view = view_with(0);
  view.values[3] = "KEY CONFIG";
  view.values[4] = view.values[9] = "SELF ONLY";
  view.values[10] = "1";
  view.status = "KEY CONFIG RESET SAVE FAILED";
  // The failed-save status is carried back to the main screen, and row 10 still shows 1 though it
  // was never written.
  EXPECT_SCREEN(menu, main_screen(view));
  // "<missing>" is what config() returns when the settings file does not exist.
  EXPECT_EQ(space.config(), "<missing>");
  const program_result result = menu.terminate();
  EXPECT_EQ(result.exit_code, 0) << describe_run(result);
}

TEST_F(GbMenuLive, ScreenshotViewer) {
  space.add_file("roms/a.gb");
  // Three pictures of distinct sizes and colours; b.BMP shows that an upper-case extension is
  // listed as well.
  ASSERT_TRUE(write_bmp(space.path("screenshot/a.bmp"), 160, 144, {200, 30, 40}));
  ASSERT_TRUE(write_bmp(space.path("screenshot/b.BMP"), 240, 160, {30, 200, 40}));
  ASSERT_TRUE(write_bmp(space.path("screenshot/c.bmp"), 100, 80, {30, 40, 200}));
  live_menu menu(space);
  ASSERT_TRUE(menu.ready()) << menu.failure();
  // Two Lefts on row 3 select SCREENSHOT VIEW, and Return on START opens it.
  menu.keys({"Down", "Down", "Down", "Left", "Left", "Up", "Up", "Up", "Return"});
  ASSERT_TRUE(menu.wait_err("menu action: open screenshot viewer\n")) << menu.failure();
  const std::string start = "SCREENSHOT/ STORES SELF MODE CAPTURES";
  const rgb red{200, 30, 40}, green{30, 200, 40}, blue{30, 40, 200};
  // The viewer opens on the last name in sorted order, index 2 of 3; Right wraps to index 0 and
  // Left wraps back.
  EXPECT_SCREEN(menu, viewer_screen(2, 3, "c.bmp", 100, 80, blue, start, 0));
  menu.keys({"Right"});
  EXPECT_SCREEN(menu, viewer_screen(0, 3, "a.bmp", 160, 144, red, start, 0));
  menu.keys({"Left"});
  EXPECT_SCREEN(menu, viewer_screen(2, 3, "c.bmp", 100, 80, blue, start, 0));

  menu.keys({"d"});
  // d opens the delete box with NO chosen (last argument 1); Return on NO cancels and the file
  // stays.
  EXPECT_SCREEN(menu, viewer_screen(2, 3, "c.bmp", 100, 80, blue, "CONFIRM DELETE", 1));
  menu.keys({"Return"});
  EXPECT_SCREEN(menu, viewer_screen(2, 3, "c.bmp", 100, 80, blue, "DELETE CANCELED", 0));
  EXPECT_TRUE(fs::exists(space.path("screenshot/c.bmp")));
  // Delete also opens the box, and Right moves it to YES (last argument 2).
  menu.keys({"Delete", "Right"});
  EXPECT_SCREEN(menu, viewer_screen(2, 3, "c.bmp", 100, 80, blue, "CONFIRM DELETE", 2));
  menu.keys({"Return"});
  // After deleting the last entry the viewer shows the new last one, index 1 of 2.
  EXPECT_SCREEN(menu, viewer_screen(1, 2, "b.BMP", 240, 160, green, "DELETED", 0));
  EXPECT_FALSE(fs::exists(space.path("screenshot/c.bmp")));
  EXPECT_TRUE(fs::exists(space.path("screenshot/b.BMP")));

  menu.keys({"Escape"});
  main_view view = view_with(0);
  view.values[3] = "SCREENSHOT VIEW";
  view.values[4] = view.values[9] = "SELF ONLY";
  EXPECT_SCREEN(menu, main_screen(view));
  const program_result result = menu.terminate();
  EXPECT_EQ(result.exit_code, 0) << describe_run(result);
}

// 100 screenshots: the viewer opens on the 64th in sorted order, says that
// the list is cut, and steps on to the very first.
TEST_F(GbMenuLive, ScreenshotListCutAfterSorting) {
  space.add_file("roms/a.gb");
  const rgb grey{90, 90, 90};
  // Written in reverse so the order shown cannot follow creation order; s1000 to s1099 all have
  // four digits, so text order is number order.
  for (int i = 99; i >= 0; --i) {
    ASSERT_TRUE(write_bmp(space.path("screenshot/s" + std::to_string(1000 + i) + ".bmp"), 16, 12, grey));
  }
  live_menu menu(space);
  ASSERT_TRUE(menu.ready()) << menu.failure();
  menu.keys({"Down", "Down", "Down", "Left", "Left", "Up", "Up", "Up", "Return"});
  ASSERT_TRUE(menu.wait_err("menu action: open screenshot viewer\n")) << menu.failure();
  const std::string cut = "FIRST 64 OF 100 SCREENSHOTS LISTED";
  // Only the first 64 sorted names, s1000 to s1063, are listed; the viewer opens on the last of
  // those, index 63, and Right wraps to index 0.
  EXPECT_SCREEN(menu, viewer_screen(63, 64, "s1063.bmp", 16, 12, grey, cut, 0));
  menu.keys({"Right"});
  EXPECT_SCREEN(menu, viewer_screen(0, 64, "s1000.bmp", 16, 12, grey, cut, 0));
  const program_result result = menu.terminate();
  EXPECT_EQ(result.exit_code, 0) << describe_run(result);
}

// Screenshots larger than the picture area are shrunk into it: the counter,
// name, message and footer stay readable, "DELETED" among them.
TEST_F(GbMenuLive, OversizedScreenshotsFitThePictureArea) {
  space.add_file("roms/a.gb");
  const rgb light{230, 230, 230}, pale{200, 220, 240};
  // One picture too wide and one too tall for the picture area.
  ASSERT_TRUE(write_bmp(space.path("screenshot/big1.bmp"), 1000, 700, light));
  ASSERT_TRUE(write_bmp(space.path("screenshot/big2.bmp"), 640, 900, pale));
  live_menu menu(space);
  ASSERT_TRUE(menu.ready()) << menu.failure();
  menu.keys({"Down", "Down", "Down", "Left", "Left", "Up", "Up", "Up", "Return"});
  ASSERT_TRUE(menu.wait_err("menu action: open screenshot viewer\n")) << menu.failure();
  EXPECT_SCREEN(menu, viewer_screen(1, 2, "big2.bmp", 640, 900, pale, "SCREENSHOT/ STORES SELF MODE CAPTURES", 0));
  // d opens the box, Right picks YES and Return deletes big2, leaving big1 as index 0 of 1.
  menu.keys({"d", "Right", "Return"});
  EXPECT_SCREEN(menu, viewer_screen(0, 1, "big1.bmp", 1000, 700, light, "DELETED", 0));
  EXPECT_FALSE(fs::exists(space.path("screenshot/big2.bmp")));
  const program_result result = menu.terminate();
  EXPECT_EQ(result.exit_code, 0) << describe_run(result);
}

TEST_F(GbMenuLive, ScreenshotThatIsNotABmp) {
  static const char png_start[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0";
  // The length leaves out the string's terminating zero but keeps its embedded zero bytes, which a
  // std::string built from a bare char pointer would stop at.
  space.add_file("screenshot/x.bmp", std::string(png_start, sizeof png_start - 1));
  live_menu menu(space);
  ASSERT_TRUE(menu.ready()) << menu.failure();
  menu.keys({"Down", "Down", "Down", "Left", "Left", "Up", "Up", "Up", "Return"});
  ASSERT_TRUE(menu.wait_err("menu action: open screenshot viewer\n")) << menu.failure();
  // The file is still listed, with zero size and no colour for its picture.
  EXPECT_SCREEN(menu, viewer_screen(0, 1, "x.bmp", 0, 0, {}, "SCREENSHOT/ STORES SELF MODE CAPTURES", 0));
  // Escape goes back to the menu, which says READY.
  menu.keys({"Escape"});
  main_view view = default_view(local_host());
  // With no carts in roms/, slot 1 shows slot1.gbc, as the smoke report does, instead of a.gb.
  view.values[1] = "slot1.gbc";
  view.values[3] = "SCREENSHOT VIEW";
  view.values[4] = view.values[9] = "SELF ONLY";
  EXPECT_SCREEN(menu, main_screen(view));
  const program_result result = menu.terminate();
  EXPECT_EQ(result.exit_code, 0) << describe_run(result);
}

// A game controller reaches the running menu through a preloaded library
// that attaches an SDL virtual controller inside it and moves it as told.
class GbMenuLiveController : public GbMenuLive {
 protected:
  // Adds the preloaded library and the script and log paths it uses; verify_asan_link_order=0 lets
  // the sanitizer runtime start though it is not first, and detect_leaks=0 turns off leak reports.
  std::vector<std::string> environment() const {
    return {"LD_PRELOAD=" + test_env::library("n64_menu_joystick_shim"),
            "TESSARIN_TEST_JOYSTICK_SCRIPT=" + space.path("joystick.script"),
            "TESSARIN_TEST_JOYSTICK_LOG=" + space.path("joystick.log"),
            // The preloaded library comes before the sanitizer runtime.
            "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
  }
  // Appends one script line and waits until the menu applied it.
  void joystick(const std::string &line) {
    // The whole script is rewritten with the new line appended, so earlier lines stay in the file.
    std::string script = read_text_file(space.path("joystick.script"));
    space.add_file("joystick.script", script + line + "\n");
    ++sent_;
    const std::uint64_t end = platform::ticks_ms() + wait_limit_ms;
    std::string log;
    for (;;) {
      log = read_text_file(space.path("joystick.log"));
      // The library logs one line per applied script line, so at least sent_ newlines means this
      // call's line has been handled.
      if (static_cast<int>(std::count(log.begin(), log.end(), '\n')) >= sent_) break;
      // A fatal assertion here returns only from this helper, which is why callers wrap it in
      // ASSERT_NO_FATAL_FAILURE.
      ASSERT_LT(platform::ticks_ms(), end) << "the menu did not apply \"" << line << "\"; log:\n" << log;
      platform::sleep_ms(10);
    }
    // rfind from size() - 2 skips the final newline; with a single line it finds nothing, and npos
    // + 1 wraps to 0, the start of the log.
    const std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
    ASSERT_EQ(last, "ok " + line + "\n");
  }
  // Press and release of one controller button.
  void tap(int button) {
    // The last number is 1 for press and 0 for release; each half waits for its own
    // acknowledgement.
    ASSERT_NO_FATAL_FAILURE(joystick("button 0 " + std::to_string(button) + " 1"));
    ASSERT_NO_FATAL_FAILURE(joystick("button 0 " + std::to_string(button) + " 0"));
  }
  // Script lines sent so far, compared with the log's line count.
  int sent_ = 0;
};

TEST_F(GbMenuLiveController, PadMovesActivatesQuitsAndIsIgnoredWhileEditing) {
  if (!fs::exists(test_env::library("n64_menu_joystick_shim"))) GTEST_SKIP() << "joystick library not built";
  space.add_file("roms/a.gb");
  // Y is DOWN and A is A for slot 1; BACK is the escape binding.
  space.write_config("slot1_keys=Right,Left,Up,PAD_Y,PAD_A,X,RSHIFT,RETURN\nescape_key=PAD_BACK\n");
  space.add_file("joystick.script", "");
  live_menu menu(space, {}, environment());
  ASSERT_TRUE(menu.ready()) << menu.failure();
  // The controller is attached only after the menu is ready, so its device-added event reaches the
  // running loop.
  ASSERT_NO_FATAL_FAILURE(joystick("attach"));
  ASSERT_TRUE(menu.wait_err("menu event: SDL_CONTROLLERDEVICEADDED device changed")) << menu.failure();
  // SDL game controller button numbers for A, Y and BACK.
  constexpr int button_a = 0, button_y = 3, button_back = 4;
  // Y is bound to DOWN in the config above, so one tap moves the cursor from row 0 to row 1.
  ASSERT_NO_FATAL_FAILURE(tap(button_y));
  EXPECT_TRUE(menu.wait_err("menu state: after controller down row=1(SLOT1 CART)")) << menu.failure();
  menu.keys({"Down", "Down", "Down", "Down"});
  ASSERT_TRUE(menu.wait_err("after keyboard down row=5(DISCOVER)")) << menu.failure();
  ASSERT_NO_FATAL_FAILURE(tap(button_a));
  // A on a row other than START cycles that row's value; discover becomes MANUAL.
  EXPECT_TRUE(menu.wait_err("menu state: after non-start activate cycle row=5(DISCOVER)")) << menu.failure();
  EXPECT_NE(last_state_line(menu.err()).find("discover=MANUAL"), std::string::npos) << last_state_line(menu.err());

  // Editing HOST: the pad does nothing, its escape binding included.
  menu.keys({"Down", "F2"});
  main_view view = view_with(6);
  view.values[5] = "MANUAL";
  view.editing = true;
  EXPECT_SCREEN(menu, main_screen(view));
  // Log so far, so that only lines written while editing are checked below.
  const std::string before = menu.err();
  ASSERT_NO_FATAL_FAILURE(tap(button_a));
  ASSERT_NO_FATAL_FAILURE(tap(button_y));
  ASSERT_NO_FATAL_FAILURE(tap(button_back));
  // Return ends editing; the screen must show no change caused by the pad taps.
  menu.keys({"Return"});
  view.editing = false;
  EXPECT_SCREEN(menu, main_screen(view));
  const std::string during = menu.err().substr(before.size());
  EXPECT_EQ(during.find("source=controller/joystick"), std::string::npos) << during;
  EXPECT_EQ(during.find("menu quit:"), std::string::npos) << during;

  // BACK opens the box on NO, A answers NO.
  ASSERT_NO_FATAL_FAILURE(tap(button_back));
  EXPECT_TRUE(menu.wait_err("menu quit: open confirm by controller escape binding event=SDL_CONTROLLERBUTTONDOWN"))
      << menu.failure();
  ASSERT_NO_FATAL_FAILURE(tap(button_a));
  EXPECT_TRUE(menu.wait_err("menu quit: selected no by controller, close confirm")) << menu.failure();
  const program_result result = menu.terminate();
  EXPECT_EQ(result.exit_code, 0) << describe_run(result);
}

}  // namespace
