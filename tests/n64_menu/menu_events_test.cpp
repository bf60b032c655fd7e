// The setup menu's event handling in this process: SDL virtual joysticks
// feed real joystick events through SDL's queue (they exist only inside the
// process that attaches them), keyboard events carry the repeat flag that an
// X server produces only while a key is held, and each screen is drawn into
// a software renderer and compared with the layout.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "n64_runtime/menu.h"
#include "n64_runtime/menu_state.h"
#include "platform/environment.h"
#include "tests/n64_menu/menu_support.h"

namespace fs = std::filesystem;
using namespace menu_test;

namespace {

using gui_state = tessarin_n64_runtime_gui_state;

class n64_menu_events : public ::testing::Test {
 protected:
  // space_ is declared before cwd_, so it already exists when cwd_ is built from its root. The
  // ROMs, carts and GB_RUNTIME_ROOT are in place before SetUp runs gui_prepare. GB_RUNTIME_ROOT is
  // cleared again in TearDown.
  n64_menu_events() : cwd_(space_.dir().root()) {
    space_.add_n64_rom("Alpha.z64");
    space_.add_n64_rom("Beta.v64");
    red_ = space_.add_cart("Red.gb");
    blue_ = space_.add_cart("Blue.gbc", true);
    platform::environment_set("GB_RUNTIME_ROOT", space_.path("gbroot").c_str());
  }

  void SetUp() override {
    // The dummy video driver gives SDL its default key map for the key
    // symbols; no window is opened.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    // An ASSERT in SetUp ends the test before its body runs. The joystick and event subsystems are
    // both needed so that virtual devices can post their events into SDL's queue.
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_EVENTS), 0) << SDL_GetError();
    state_ = std::make_unique<gui_state>();
    // Tests call gui_prepare again later to reset the menu to the main screen, row 0; every key
    // list in the tables starts from there.
    tessarin_n64_runtime_gui_prepare(state_.get(), 0, "roms");
    // These checks confirm the menu found both ROMs and both carts that the constructor created.
    ASSERT_EQ(state_->rom_count, 2);
    ASSERT_EQ(state_->cart_catalog.count, 2u);
    tessarin_n64_runtime_gui_open_joysticks(state_.get());
    // Events queued by SDL_Init or by opening the joysticks are handled here, so none of them
    // mixes with a test's own inputs.
    drain();
  }

  void TearDown() override {
    // state_ is null when an earlier assertion in SetUp failed, and closing must then be skipped.
    if (state_) tessarin_n64_runtime_gui_close_joysticks(state_.get());
    while (SDL_NumJoysticks() > 0 && SDL_JoystickIsVirtual(0)) SDL_JoystickDetachVirtual(0);
    SDL_Quit();
    platform::environment_set("GB_RUNTIME_ROOT", nullptr);
  }

  // Hands every queued SDL event to the menu; true when one asked to quit.
  bool drain() {
    bool quit = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) quit = tessarin_n64_runtime_gui_handle_event(state_.get(), &event) || quit;
    return quit;
  }

  // The event is passed straight to the handler without going through SDL's queue, so key events
  // need no window or keyboard focus.
  bool send(const SDL_Event &event) { return tessarin_n64_runtime_gui_handle_event(state_.get(), &event); }

  // The event is zero-filled so that unset fields such as the modifiers and the window id are 0.
  // sym comes from the scancode through SDL's current key map, which is the dummy driver's
  // default.
  static SDL_Event key_event(SDL_Scancode code, bool down, bool repeat = false) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = code;
    event.key.keysym.sym = SDL_GetKeyFromScancode(code);
    return event;
  }
  bool down(SDL_Scancode code, bool repeat = false) { return send(key_event(code, true, repeat)); }
  bool up(SDL_Scancode code) { return send(key_event(code, false)); }
  // press ignores both return values, so a quit request made by either half is lost. Tests that
  // check for a quit call down() directly.
  void press(SDL_Scancode code) {
    down(code);
    up(code);
  }
  void press_all(const std::vector<SDL_Scancode> &codes) {
    for (SDL_Scancode code : codes) press(code);
  }

  // A virtual joystick with 8 buttons, 4 axes and 2 hats; the menu learns
  // of it from the device event. Returns the handle the menu opened.
  SDL_Joystick *attach() {
    // The arguments are 4 axes, 8 buttons and 2 hats; the return value is a device index, or
    // negative on failure.
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 8, 2);
    EXPECT_GE(device, 0) << SDL_GetError();
    // The drain hands the device-added event to the menu, which is where the menu opens the
    // joystick.
    drain();
    // SDL_JoystickFromInstanceID finds only a joystick that is already open. The test never opens
    // one itself, so a non-null result means the menu did.
    SDL_Joystick *opened = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
    EXPECT_NE(opened, nullptr) << "the menu did not open the attached joystick";
    if (opened != nullptr) {
      // Any events produced by the first update are handled here, so each later button/axis/hat
      // call sees only its own change.
      SDL_JoystickUpdate();
      drain();
    }
    return opened;
  }
  void button(SDL_Joystick *joystick, int number, bool pressed) {
    // Setting the virtual state alone posts no event. SDL_JoystickUpdate turns the change into a
    // queued event, and drain then delivers it to the menu.
    ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, number, pressed ? SDL_PRESSED : SDL_RELEASED), 0);
    SDL_JoystickUpdate();
    drain();
  }
  void axis(SDL_Joystick *joystick, int number, Sint16 value) {
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick, number, value), 0);
    SDL_JoystickUpdate();
    drain();
  }
  void hat(SDL_Joystick *joystick, int number, Uint8 value) {
    ASSERT_EQ(SDL_JoystickSetVirtualHat(joystick, number, value), 0);
    SDL_JoystickUpdate();
    drain();
  }

  // Counts the non-null slots in the menu's joystick table. The removal test expects at most 16.
  int held_joysticks() const {
    int held = 0;
    for (SDL_Joystick *joystick : state_->joysticks) held += joystick != nullptr ? 1 : 0;
    return held;
  }

  // Main screen -> controllers screen -> capture of controller `row`.
  void start_capture(int row) {
    // Down then Return on the main screen opens screen 1, the controllers list. Each further Down
    // moves one controller row, and Return starts capture (screen 3) at step 0.
    press_all({SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
    for (int i = 0; i < row; ++i) press(SDL_SCANCODE_DOWN);
    press(SDL_SCANCODE_RETURN);
    ASSERT_EQ(state_->screen, 3);
    ASSERT_EQ(state_->capture_controller, row);
    ASSERT_EQ(state_->capture_step, 0);
    ASSERT_STREQ(state_->status, "PRESS INPUT FOR D-PAD RIGHT");
  }

  // Main screen -> emulator keys screen, row `row`.
  void open_hotkeys(int row) {
    // Up from main row 0 wraps to row 3, whose Return opens screen 4, the emulator keys list, at
    // row 0.
    press_all({SDL_SCANCODE_UP, SDL_SCANCODE_RETURN});
    ASSERT_EQ(state_->screen, 4);
    for (int i = 0; i < row; ++i) press(SDL_SCANCODE_DOWN);
    ASSERT_EQ(state_->row, row);
  }

  // The key includes its '=' (for example "rom="). The file is reread on each call, so the result
  // reflects only what was written to disk.
  std::string saved(const std::string &key) const { return config_value(space_.config(), key); }

  // The current screen drawn by the menu into a software renderer.
  image drawn() const {
    image out;
    // The surface is window_size by window_size in ARGB8888, so each pixel is one Uint32 with red
    // in bits 16 to 23.
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, window_size, window_size, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer *renderer = surface != nullptr ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    // When the surface or renderer cannot be created, the function returns an empty image, so the
    // following compare also fails.
    if (renderer == nullptr) {
      ADD_FAILURE() << "no software renderer: " << SDL_GetError();
      SDL_FreeSurface(surface);
      return out;
    }
    tessarin_n64_runtime_gui_draw(renderer, state_.get());
    // SDL_RenderFlush pushes any batched draw commands into the surface before the pixels are
    // read.
    SDL_RenderFlush(renderer);
    out.width = window_size;
    out.height = window_size;
    for (int y = 0; y < window_size; ++y) {
      const auto *row =
          reinterpret_cast<const Uint32 *>(static_cast<const Uint8 *>(surface->pixels) + y * surface->pitch);
      for (int x = 0; x < window_size; ++x) {
        // Alpha is dropped, and 3 bytes (R, G, B) are kept per pixel in row order. For example
        // 0xFF102030 gives 0x10, 0x20, 0x30.
        out.pixels.push_back(static_cast<std::uint8_t>(row[x] >> 16));
        out.pixels.push_back(static_cast<std::uint8_t>(row[x] >> 8));
        out.pixels.push_back(static_cast<std::uint8_t>(row[x]));
      }
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    return out;
  }

  workspace space_;
  cwd_guard cwd_;
  std::string red_;
  std::string blue_;
  // state_ is allocated on the heap in SetUp and handed to every menu call as a raw pointer.
  std::unique_ptr<gui_state> state_;
};

// There are 18 letters, one per capture step. Capturing 18 inputs completes a controller map, as
// the keyboard capture test shows.
const std::vector<SDL_Scancode> letters = {
    SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C, SDL_SCANCODE_D, SDL_SCANCODE_E, SDL_SCANCODE_F,
    SDL_SCANCODE_G, SDL_SCANCODE_H, SDL_SCANCODE_I, SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L,
    SDL_SCANCODE_M, SDL_SCANCODE_N, SDL_SCANCODE_O, SDL_SCANCODE_P, SDL_SCANCODE_Q, SDL_SCANCODE_R};

// Builds one ",1:<scancode>:0" entry for each letter from index `from` to the end; each entry
// starts with a comma. For example, key_entries(16) gives two entries, for Q and R.
std::string key_entries(std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < letters.size(); ++i)
    text += ",1:" + std::to_string(static_cast<int>(letters[i])) + ":0";
  return text;
}

// ---- keyboard ----------------------------------------------------------------

TEST_F(n64_menu_events, rows_wrap_and_auto_repeat_is_ignored) {
  struct step {
    SDL_Scancode key;
    bool repeat;
    int screen;
    int row;
  };
  // Each step is {key, repeated, expected screen, expected row}. The table shows the main screen
  // has 4 rows, screens 1 and 2 have 5 rows, and screen 4 has 28 rows, all wrapping. A repeated
  // key moves nothing. Escape returns from screen 1, and Space opens a row like Return does.
  // Return on the last row of screens 2 and 4 goes back to main row 0. Return on main row 0 does
  // nothing.
  const std::vector<step> steps = {
      {SDL_SCANCODE_UP, false, 0, 3},     {SDL_SCANCODE_DOWN, false, 0, 0},   {SDL_SCANCODE_DOWN, true, 0, 0},
      {SDL_SCANCODE_DOWN, false, 0, 1},   {SDL_SCANCODE_RETURN, false, 1, 0}, {SDL_SCANCODE_UP, false, 1, 4},
      {SDL_SCANCODE_DOWN, false, 1, 0},   {SDL_SCANCODE_UP, true, 1, 0},      {SDL_SCANCODE_ESCAPE, false, 0, 0},
      {SDL_SCANCODE_DOWN, false, 0, 1},   {SDL_SCANCODE_DOWN, false, 0, 2},   {SDL_SCANCODE_SPACE, false, 2, 0},
      {SDL_SCANCODE_UP, false, 2, 4},     {SDL_SCANCODE_RETURN, false, 0, 0}, {SDL_SCANCODE_UP, false, 0, 3},
      {SDL_SCANCODE_RETURN, false, 4, 0}, {SDL_SCANCODE_UP, false, 4, 27},    {SDL_SCANCODE_DOWN, false, 4, 0},
      {SDL_SCANCODE_UP, false, 4, 27},    {SDL_SCANCODE_RETURN, false, 0, 0}, {SDL_SCANCODE_RETURN, false, 0, 0},
  };
  int index = 0;
  for (const step &s : steps) {
    // The trace names the step and the key, so a failure points to its row in the table.
    SCOPED_TRACE("step " + std::to_string(index++) + ": " + SDL_GetScancodeName(s.key) + (s.repeat ? " repeated" : ""));
    // No step asks to quit: Escape here is used only on screen 1.
    EXPECT_FALSE(down(s.key, s.repeat));
    up(s.key);
    EXPECT_EQ(state_->screen, s.screen);
    EXPECT_EQ(state_->row, s.row);
  }
  EXPECT_FALSE(space_.config_exists()) << "moving around changes nothing";
}

TEST_F(n64_menu_events, escape_and_quit_end_the_menu) {
  // On the main screen Escape quits even when it is flagged as repeated. Inside capture, by
  // contrast, a repeated Escape does not cancel.
  EXPECT_TRUE(down(SDL_SCANCODE_ESCAPE, true)) << "a repeated Escape still quits the main screen";
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  for (int screen : {1, 2, 3, 4}) {
    // The screen is set directly rather than navigated to, which checks that SDL_QUIT ends the
    // menu from every screen.
    state_->screen = screen;
    EXPECT_TRUE(send(quit)) << "screen " << screen;
  }
}

TEST_F(n64_menu_events, left_right_on_the_main_screen_picks_the_rom) {
  // There are two ROMs, so Right from index 0 selects index 1 and saves right away. A second Right
  // wraps to 0, and Left wraps back to 1.
  press(SDL_SCANCODE_RIGHT);
  EXPECT_EQ(state_->rom_selected, 1);
  EXPECT_STREQ(state_->status, "ROM SELECTED");
  EXPECT_EQ(saved("rom="), state_->rom_paths[1]);
  press(SDL_SCANCODE_RIGHT);
  EXPECT_EQ(saved("rom="), state_->rom_paths[0]) << "wraps";
  press(SDL_SCANCODE_LEFT);
  EXPECT_EQ(saved("rom="), state_->rom_paths[1]) << "wraps back";
  down(SDL_SCANCODE_RIGHT, true);
  EXPECT_EQ(state_->rom_selected, 1) << "auto-repeat";
  // Down moves to main row 1; Right there leaves the ROM alone and stays on screen 0.
  press_all({SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT});
  EXPECT_EQ(state_->rom_selected, 1) << "only row 0 picks the ROM";
  EXPECT_EQ(state_->screen, 0);
}

TEST_F(n64_menu_events, left_right_without_roms_changes_nothing_and_saves_nothing) {
  // The ROM folder is emptied and the state prepared again, so rom_count is 0 and Left or Right
  // have nothing to pick.
  fs::remove_all(space_.path("roms"));
  fs::create_directory(space_.path("roms"));
  tessarin_n64_runtime_gui_prepare(state_.get(), 0, "roms");
  ASSERT_STREQ(state_->status, "NO N64 ROMS IN ROMS/");
  press_all({SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT});
  EXPECT_STREQ(state_->status, "NO N64 ROMS IN ROMS/");
  EXPECT_FALSE(space_.config_exists());
}

TEST_F(n64_menu_events, profile_toggles_whatever_the_direction) {
  // These keys open the controllers list and move to row 2, which is controller 3.
  press_all({SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN});
  // The first Right saves "1" for a profile that started at "2". Every later press toggles between
  // the two values whatever the direction.
  press(SDL_SCANCODE_RIGHT);
  EXPECT_EQ(saved("controller3="), "1");
  EXPECT_STREQ(state_->status, "CONTROLLER PROFILE CHANGED");
  press(SDL_SCANCODE_RIGHT);
  EXPECT_EQ(saved("controller3="), "2");
  press(SDL_SCANCODE_LEFT);
  EXPECT_EQ(saved("controller3="), "1");
  press(SDL_SCANCODE_LEFT);
  EXPECT_EQ(saved("controller3="), "2");
  // The whole configuration is written on each save, so controller 1 appears with its unchanged
  // value "2".
  EXPECT_EQ(saved("controller1="), "2");
  // BACK has no profile.
  const std::string before = space_.config();
  // From row 2, three Ups go to 1, then 0, then wrap to 4 (BACK). Right there leaves the file
  // exactly as it was.
  press_all({SDL_SCANCODE_UP, SDL_SCANCODE_UP, SDL_SCANCODE_UP, SDL_SCANCODE_RIGHT});
  EXPECT_EQ(state_->row, 4);
  EXPECT_EQ(space_.config(), before);
  press(SDL_SCANCODE_SPACE);
  EXPECT_EQ(state_->screen, 0);
}

TEST_F(n64_menu_events, cart_steps_through_off_and_every_cart_both_ways) {
  // Main row 2 opens the transfer screen (screen 2), and Down moves to row 1, which is slot 2.
  press_all({SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN});
  ASSERT_EQ(state_->screen, 2);
  const std::vector<std::pair<SDL_Scancode, std::string>> steps = {
      {SDL_SCANCODE_RIGHT, red_}, {SDL_SCANCODE_RIGHT, blue_}, {SDL_SCANCODE_RIGHT, "<none>"},
      {SDL_SCANCODE_LEFT, blue_}, {SDL_SCANCODE_LEFT, red_},   {SDL_SCANCODE_LEFT, "<none>"}};
  for (const auto &[key, expected] : steps) {
    press(key);
    EXPECT_EQ(saved("slot2="), expected);
    EXPECT_EQ(saved("slot1="), "<none>");
    EXPECT_STREQ(state_->status, "TRANSFER CART SELECTED");
  }
  press(SDL_SCANCODE_RETURN);
  EXPECT_EQ(state_->screen, 2) << "Return on a slot does nothing";
}

TEST_F(n64_menu_events, keyboard_capture_fills_the_map_in_order) {
  // Controller row 1 is controller 2, whose result is saved under keymap2 and controller2.
  ASSERT_NO_FATAL_FAILURE(start_capture(1));
  for (std::size_t i = 0; i < letters.size(); ++i) {
    ASSERT_EQ(state_->capture_step, static_cast<int>(i));
    down(letters[i]);
    // A binding is taken on key down, with capture_waiting set. The step advances only on release,
    // which the next test shows.
    EXPECT_TRUE(state_->capture_waiting);
    up(letters[i]);
  }
  EXPECT_EQ(state_->screen, 1);
  EXPECT_EQ(state_->row, 1);
  EXPECT_STREQ(state_->status, "CONTROLLER 2 CONFIG SAVED");
  EXPECT_EQ(saved("controller2="), "1");
  // The part before '|' is "-1" when only keys were captured. substr(1) drops the leading comma of
  // the first entry.
  EXPECT_EQ(saved("keymap2="), "-1" + ("|" + key_entries(0).substr(1)));
  // Other controllers keep their default maps in the saved file.
  EXPECT_EQ(saved("keymap1="), default_keymap_spec);
}

TEST_F(n64_menu_events, held_input_is_captured_once_and_blocks_the_next) {
  ASSERT_NO_FATAL_FAILURE(start_capture(0));
  down(SDL_SCANCODE_A);
  // Repeated downs of the held key are ignored, as are other keys pressed while it is held.
  down(SDL_SCANCODE_A, true);
  down(SDL_SCANCODE_A, true);
  down(SDL_SCANCODE_B);  // pressed while A is held: not captured
  up(SDL_SCANCODE_B);
  down(SDL_SCANCODE_ESCAPE);  // no cancel while an input is held
  up(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(state_->screen, 3);
  EXPECT_EQ(state_->capture_step, 0);
  // Only the release of the held A ends step 0, so step 1 then takes C.
  up(SDL_SCANCODE_A);
  EXPECT_EQ(state_->capture_step, 1);
  press(SDL_SCANCODE_C);
  EXPECT_EQ(state_->capture_map.bindings[0].code, SDL_SCANCODE_A);
  EXPECT_EQ(state_->capture_map.bindings[1].code, SDL_SCANCODE_C);
  EXPECT_EQ(state_->capture_step, 2);
}

TEST_F(n64_menu_events, escape_cancels_capture_and_keeps_the_old_map) {
  ASSERT_NO_FATAL_FAILURE(start_capture(2));
  // Three captured letters leave the capture at step 3 when Escape arrives.
  press_all({SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C});
  down(SDL_SCANCODE_ESCAPE, true);  // a repeated Escape is not a cancel
  EXPECT_EQ(state_->screen, 3);
  down(SDL_SCANCODE_ESCAPE);
  // A plain Escape cancels the capture and returns to the controllers list on the same row.
  EXPECT_EQ(state_->screen, 1);
  EXPECT_EQ(state_->row, 2);
  EXPECT_STREQ(state_->status, "CONTROLLER CONFIG CANCELLED");
  char spec[512];
  // The in-memory map is formatted back into text and compared with the default spec. This checks
  // that the three captured letters never replaced keymaps[2].
  tessarin_n64_runtime_keymap_format(&state_->keymaps[2], spec, sizeof spec);
  EXPECT_EQ(std::string(spec), default_keymap_spec);
  EXPECT_EQ(state_->controller_modes[2], 2);
  EXPECT_FALSE(space_.config_exists()) << "a cancelled capture saves nothing";
}

TEST_F(n64_menu_events, hotkey_takes_any_key_escape_included_and_delete_clears_it) {
  // Row 8 of the emulator keys screen is the first hotkey the test changes.
  ASSERT_NO_FATAL_FAILURE(open_hotkeys(8));
  press(SDL_SCANCODE_RETURN);
  // Return only arms the row. The next input pressed becomes its binding, Escape included.
  EXPECT_TRUE(state_->hotkey_armed);
  down(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(state_->screen, 4) << "Escape is captured, not a way back";
  EXPECT_TRUE(state_->hotkey_waiting);
  EXPECT_FALSE(space_.config_exists()) << "saved once the key is released";
  // The save happens on release. Then hotkey_armed is cleared and the entry carries "-1" in the
  // last field, as keyboard entries do.
  up(SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(state_->hotkey_armed);
  EXPECT_EQ(saved("hotkeys="), hotkeys_spec({{8, "1:41:0:-1"}}));

  // Delete on BACK does nothing; Delete and Backspace clear a hotkey row.
  press_all({SDL_SCANCODE_UP, SDL_SCANCODE_RETURN, SDL_SCANCODE_F5});
  EXPECT_EQ(saved("hotkeys="), hotkeys_spec({{7, "1:62:0:-1"}, {8, "1:41:0:-1"}}));
  // Twenty Downs from row 7 reach exactly row 27 (BACK). Nineteen Ups then go back to row 8.
  for (int i = 0; i < 20; ++i) press(SDL_SCANCODE_DOWN);
  ASSERT_EQ(state_->row, 27);
  press(SDL_SCANCODE_DELETE);
  EXPECT_EQ(saved("hotkeys="), hotkeys_spec({{7, "1:62:0:-1"}, {8, "1:41:0:-1"}}));
  for (int i = 0; i < 19; ++i) press(SDL_SCANCODE_UP);
  ASSERT_EQ(state_->row, 8);
  press(SDL_SCANCODE_DELETE);
  EXPECT_EQ(saved("hotkeys="), hotkeys_spec({{7, "1:62:0:-1"}}));
  press_all({SDL_SCANCODE_UP, SDL_SCANCODE_BACKSPACE});
  EXPECT_EQ(saved("hotkeys="), hotkeys_spec());
  press(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(state_->screen, 0);
}

// ---- saves that fail ---------------------------------------------------------

// A folder in the place of the work file makes every save fail, even for
// root. Each change then says on its own screen that it was not saved, and
// keeps saying so until the next change or message; the file stays absent.
TEST_F(n64_menu_events, a_failed_save_says_so_on_the_screen_of_the_change) {
  fs::create_directory(space_.path("n64_runtime.conf.part"));
  tessarin_n64_runtime_hotkeys hotkeys;
  tessarin_n64_runtime_hotkeys_defaults(&hotkeys);
  tessarin_n64_runtime_hotkeys f5 = hotkeys;
  // f5 is the default hotkey set with row 0 bound to F5. It is the drawing expected after the
  // hotkey case, even though that save failed.
  f5.hotkeys[0] = {1, SDL_SCANCODE_F5, 0, -1};
  struct failed_change {
    const char *name;
    std::vector<SDL_Scancode> keys;  // from the main screen, row 0
    const char *status;
    std::function<screen_layout()> layout;
  };
  // Down and Return open the controllers list, Return starts capture of controller 1, and all 18
  // letters complete it.
  std::vector<SDL_Scancode> capture = {SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN};
  capture.insert(capture.end(), letters.begin(), letters.end());
  // Each layout shows the change in memory even though its save failed. For example, controller 2
  // is toggled from "2" to "1" and drawn as CUSTOM while the file stays absent.
  const std::vector<failed_change> cases = {
      {"ROM", {SDL_SCANCODE_RIGHT}, "ROM NOT SAVED",
       [&] {
         const std::string path = state_->rom_paths[1];
         return main_screen(0, path.substr(path.rfind('/') + 1), "ROM NOT SAVED");
       }},
      {"profile", {SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT},
       "CONTROLLER PROFILE NOT SAVED",
       [] { return list_screen(1, 1, {"AUTO", "CUSTOM", "AUTO", "AUTO"}, "CONTROLLER PROFILE NOT SAVED"); }},
      {"Transfer Pak cart, then a move", {SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_RIGHT,
                                          SDL_SCANCODE_DOWN},
       "TRANSFER CART NOT SAVED",
       [] { return list_screen(2, 1, {"Red.gb", "OFF", "OFF", "OFF"}, "TRANSFER CART NOT SAVED"); }},
      {"key map", capture, "CONTROLLER 1 CONFIG NOT SAVED",
       [] { return list_screen(1, 0, {"CUSTOM", "AUTO", "AUTO", "AUTO"}, "CONTROLLER 1 CONFIG NOT SAVED"); }},
      {"hotkey", {SDL_SCANCODE_UP, SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN, SDL_SCANCODE_F5}, "EMULATOR KEY NOT SAVED",
       [&] { return hotkeys_screen(0, f5, false, false, "EMULATOR KEY NOT SAVED"); }},
      {"hotkey cleared", {SDL_SCANCODE_UP, SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN, SDL_SCANCODE_DELETE},
       "EMULATOR KEY NOT SAVED",
       [&] { return hotkeys_screen(1, hotkeys, false, false, "EMULATOR KEY NOT SAVED"); }},
  };
  for (const failed_change &c : cases) {
    SCOPED_TRACE(c.name);
    // The state is prepared again for each case, so every key list starts on main row 0 and no
    // earlier change carries over.
    tessarin_n64_runtime_gui_prepare(state_.get(), 0, "roms");
    press_all(c.keys);
    EXPECT_STREQ(state_->status, c.status);
    // compare returns an empty string when the drawn picture matches the painted layout at offset
    // 0,0.
    EXPECT_EQ(compare(drawn(), 0, 0, paint(c.layout())), "");
    EXPECT_FALSE(space_.config_exists());
  }

  // A later change that can be saved says so, and the hint comes back.
  tessarin_n64_runtime_gui_prepare(state_.get(), 0, "roms");
  // The first Right on controller row 0 toggles controller 1 to "1" (CUSTOM), but that save fails
  // because the folder still exists.
  press_all({SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_RIGHT});
  ASSERT_STREQ(state_->status, "CONTROLLER PROFILE NOT SAVED");
  fs::remove(space_.path("n64_runtime.conf.part"));
  // With the folder gone, the next Right toggles back to "2", and this save succeeds. The list is
  // then drawn all AUTO with no status line.
  press(SDL_SCANCODE_RIGHT);
  EXPECT_STREQ(state_->status, "CONTROLLER PROFILE CHANGED");
  EXPECT_EQ(saved("controller1="), "2");
  EXPECT_EQ(compare(drawn(), 0, 0, paint(list_screen(1, 0, {"AUTO", "AUTO", "AUTO", "AUTO"}))), "");
}

// ---- joysticks ---------------------------------------------------------------

TEST_F(n64_menu_events, joystick_capture_records_buttons_axes_hats_and_the_device) {
  SDL_Joystick *pad = attach();
  ASSERT_NE(pad, nullptr);
  ASSERT_NO_FATAL_FAILURE(start_capture(0));
  // Button 3 is bound on press and waits for its release, just as a key does.
  button(pad, 3, true);
  EXPECT_TRUE(state_->capture_waiting);
  button(pad, 3, false);
  // Axis 1 at full negative is bound. At -9000 the axis is still held, so the step stays 1; at
  // -8000 it is released and the step moves to 2.
  axis(pad, 1, -32768);
  axis(pad, 1, -9000);  // between the thresholds: still held
  EXPECT_EQ(state_->capture_step, 1);
  axis(pad, 1, -8000);
  // A positive push on axis 0 is stored with direction 1, and the negative one on axis 1 with -1.
  axis(pad, 0, 16000);
  axis(pad, 0, 0);
  // Each hat move takes one step when it is centred again, so two hats bring the step from 3 to 5.
  hat(pad, 1, SDL_HAT_LEFTUP);
  hat(pad, 1, SDL_HAT_CENTERED);
  hat(pad, 0, SDL_HAT_RIGHT);
  hat(pad, 0, SDL_HAT_CENTERED);
  ASSERT_EQ(state_->capture_step, 5);
  for (std::size_t i = 5; i < letters.size(); ++i) press(letters[i]);
  EXPECT_EQ(state_->screen, 1);
  EXPECT_EQ(saved("controller1="), "1");
  // The map's device prefix is "0", the index of the only joystick. The keyboard letters that
  // follow do not change it.
  EXPECT_EQ(saved("keymap1="), "0|2:3:0,3:1:-1,3:0:1,4:1:1,4:0:2" + key_entries(5));
}

TEST_F(n64_menu_events, joystick_first_then_keys_keeps_the_joystick_as_device) {
  attach();
  // The second attached joystick takes index 1 in the menu's table, as the expected "1|" prefix
  // shows.
  SDL_Joystick *second = attach();
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(held_joysticks(), 2);
  ASSERT_NO_FATAL_FAILURE(start_capture(3));
  button(second, 0, true);
  button(second, 0, false);
  for (std::size_t i = 1; i < letters.size(); ++i) press(letters[i]);
  // A joystick input at step 0 sets the device to 1, and the 17 letters that follow leave it
  // unchanged.
  EXPECT_EQ(saved("keymap4="), "1|2:0:0" + key_entries(1));
}

TEST_F(n64_menu_events, inputs_from_two_joysticks_keep_the_last_joystick) {
  SDL_Joystick *first = attach();
  SDL_Joystick *second = attach();
  ASSERT_NE(second, nullptr);
  ASSERT_NO_FATAL_FAILURE(start_capture(0));
  button(second, 1, true);
  button(second, 1, false);
  // The first joystick's button 2 is bound at step 1 and is now held.
  button(first, 2, true);
  // A matching button on another joystick releases too.
  button(second, 2, true);
  button(second, 2, false);
  // The second joystick's release of its own button 2 ended the held input, so the step is 2 while
  // the first joystick's button is still down.
  ASSERT_EQ(state_->capture_step, 2);
  // This late release comes after the step already moved, and the step stays at 2.
  button(first, 2, false);
  for (std::size_t i = 2; i < letters.size(); ++i) press(letters[i]);
  // The prefix "0" is the joystick that gave the last captured input, not the first one.
  EXPECT_EQ(saved("keymap1="), "0|2:1:0,2:2:0" + key_entries(2));
}

TEST_F(n64_menu_events, joystick_hotkeys_carry_their_device_index) {
  attach();
  SDL_Joystick *second = attach();
  ASSERT_NE(second, nullptr);
  ASSERT_NO_FATAL_FAILURE(open_hotkeys(9));
  // Return arms hotkey row 9. The joystick press then sets hotkey_waiting, and nothing is saved
  // until the release.
  press(SDL_SCANCODE_RETURN);
  button(second, 3, true);
  EXPECT_TRUE(state_->hotkey_waiting);
  EXPECT_FALSE(space_.config_exists());
  button(second, 3, false);
  // The last field is the joystick index, 1 for the second device, where keyboard entries carry
  // -1.
  EXPECT_EQ(saved("hotkeys="), hotkeys_spec({{9, "2:3:0:1"}}));
  press_all({SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
  // Axis 2 is pushed to -20000 and centred, binding row 10 with direction -1.
  axis(second, 2, -20000);
  axis(second, 2, 0);
  press_all({SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
  hat(second, 0, SDL_HAT_LEFT);
  hat(second, 0, SDL_HAT_CENTERED);
  EXPECT_EQ(saved("hotkeys="), hotkeys_spec({{9, "2:3:0:1"}, {10, "3:2:-1:1"}, {11, "4:0:8:1"}}));
}

TEST_F(n64_menu_events, removed_joysticks_are_closed_and_sixteen_are_held_at_most) {
  std::vector<SDL_JoystickID> ids;
  // Seventeen one-axis, one-button devices are attached before any event is handled. Their
  // instance ids are recorded while the device indices are still valid.
  for (int i = 0; i < 17; ++i) {
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 1, 1, 0);
    ASSERT_GE(device, 0) << SDL_GetError();
    ids.push_back(SDL_JoystickGetDeviceInstanceID(device));
  }
  drain();
  EXPECT_EQ(held_joysticks(), 16);
  // The menu's table holds 16 joysticks, so the 17th device is never opened.
  EXPECT_EQ(SDL_JoystickFromInstanceID(ids.back()), nullptr) << "the 17th stays closed";
  // Detaching device 0 removes the first attached joystick. Once the menu handles its removal, the
  // first id is no longer open anywhere.
  SDL_JoystickDetachVirtual(0);
  drain();
  EXPECT_EQ(held_joysticks(), 15);
  EXPECT_EQ(SDL_JoystickFromInstanceID(ids.front()), nullptr);
  // A slot is free again: a new device fills it.
  tessarin_n64_runtime_gui_open_joysticks(state_.get());
  EXPECT_EQ(held_joysticks(), 16);
  EXPECT_NE(SDL_JoystickFromInstanceID(ids.back()), nullptr);
  while (SDL_NumJoysticks() > 0) {
    SDL_JoystickDetachVirtual(0);
    // The drain after each detach lets the menu close every handle as its device goes away, which
    // brings the count to 0.
    drain();
  }
  EXPECT_EQ(held_joysticks(), 0);
}

// ---- drawing -----------------------------------------------------------------

TEST_F(n64_menu_events, each_screen_state_is_drawn_as_laid_out) {
  tessarin_n64_runtime_hotkeys hotkeys;
  tessarin_n64_runtime_hotkeys_defaults(&hotkeys);
  tessarin_n64_runtime_keymap map;
  tessarin_n64_runtime_keymap_defaults(&map);

  struct draw_case {
    const char *name;
    std::vector<SDL_Scancode> keys;  // from the main screen, row 0
    std::function<screen_layout()> layout;
  };
  // keys returns `first`, then `again` repeated `times` times, then `last`. It is used for long
  // runs of Up or Down.
  auto keys = [](std::vector<SDL_Scancode> first, SDL_Scancode again, int times, std::vector<SDL_Scancode> last) {
    for (int i = 0; i < times; ++i) first.push_back(again);
    first.insert(first.end(), last.begin(), last.end());
    return first;
  };
  const std::vector<draw_case> cases = {
      {"main, ROM changed, row 2",
       {SDL_SCANCODE_RIGHT, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN},
       [&] {
         const std::string path = state_->rom_paths[1];
         return main_screen(2, path.substr(path.rfind('/') + 1), "ROM SELECTED");
       }},
      {"controllers, 2 and 4 custom, BACK selected",
       {SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT, SDL_SCANCODE_DOWN,
        SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_DOWN},
       [&] {
         return list_screen(1, 4, {"AUTO", "CUSTOM", "AUTO", "CUSTOM"});
       }},
      {"transfer, slot 4 on the last cart",
       {SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_UP, SDL_SCANCODE_UP, SDL_SCANCODE_LEFT},
       [&] {
         return list_screen(2, 3, {"OFF", "OFF", "OFF", "Blue.gbc"});
       }},
      {"capture of controller 1 at its first input",
       {SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN},
       [&] { return capture_screen(0, 0, map, false); }},
      {"emulator keys, row 10 armed: rows 3 to 10",
       keys({SDL_SCANCODE_UP, SDL_SCANCODE_RETURN}, SDL_SCANCODE_UP, 18, {SDL_SCANCODE_RETURN}),
       [&] { return hotkeys_screen(10, hotkeys, true, false); }},
      {"emulator keys, row 7: rows 0 to 7", keys({SDL_SCANCODE_UP, SDL_SCANCODE_RETURN}, SDL_SCANCODE_DOWN, 7, {}),
       [&] { return hotkeys_screen(7, hotkeys, false, false); }},
      {"emulator keys, BACK selected",
       {SDL_SCANCODE_UP, SDL_SCANCODE_RETURN, SDL_SCANCODE_UP},
       [&] { return hotkeys_screen(27, hotkeys, false, false); }},
  };
  for (const draw_case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case re-prepares the state so that its key list starts from main row 0.
    tessarin_n64_runtime_gui_prepare(state_.get(), 0, "roms");
    press_all(c.keys);
    EXPECT_EQ(compare(drawn(), 0, 0, paint(c.layout())), "");
  }

  // While a captured input is held the hint says to let it go; the row
  // shows the captured key at once.
  tessarin_n64_runtime_gui_prepare(state_.get(), 0, "roms");
  press_all({SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN});
  // Sixteen letters, A to P, fill steps 0 to 15. Q then goes down at step 16 and is held.
  for (int i = 0; i < 16; ++i) press(letters[static_cast<std::size_t>(i)]);
  down(SDL_SCANCODE_Q);
  tessarin_n64_runtime_keymap captured = map;
  // The expected map has letters A to Q in bindings 0 to 16. Q is already in place while the step
  // is still 16 and the input is waiting.
  for (int i = 0; i < 17; ++i) captured.bindings[i] = {1, static_cast<int>(letters[static_cast<std::size_t>(i)]), 0};
  EXPECT_EQ(compare(drawn(), 0, 0, paint(capture_screen(0, 16, captured, true))), "");
  up(SDL_SCANCODE_Q);
  // After Q is released the step becomes 17, and the waiting hint is gone.
  EXPECT_EQ(compare(drawn(), 0, 0, paint(capture_screen(0, 17, captured, false))), "");

  // A hotkey held after capture.
  tessarin_n64_runtime_gui_prepare(state_.get(), 0, "roms");
  // Up and Return open the emulator keys screen at row 0, and Return arms that row.
  press_all({SDL_SCANCODE_UP, SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN});
  down(SDL_SCANCODE_F12);
  tessarin_n64_runtime_hotkeys bound = hotkeys;
  bound.hotkeys[0] = {1, SDL_SCANCODE_F12, 0, -1};
  // F12 is held, so the row already shows it, with both the armed and the waiting flags drawn.
  EXPECT_EQ(compare(drawn(), 0, 0, paint(hotkeys_screen(0, bound, true, true))), "");
  up(SDL_SCANCODE_F12);

}

}  // namespace
