// The screenshot runs of the setup menu: each writes one screen as a BMP,
// read back here by Python's imaging library and compared with the layout,
// and the argument shapes that are and are not the menu's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "n64_runtime/hotkeys.h"
#include "n64_runtime/keymap.h"
#include "platform/environment.h"
#include "tests/n64_menu/menu_support.h"

namespace fs = std::filesystem;
using namespace menu_test;

namespace {

constexpr const char *long_rom = "A Very Long Game Title Beyond The Row.z64";
constexpr const char *long_cart = "Pocket Monsters Crystal Version.gbc";

class n64_menu_smoke : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *display = platform::environment_get("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display: run the tests under xvfb-run";
  }

  // Runs one screenshot switch in the workspace; the BMP is decoded into
  // *picture.
  void shoot(const std::string &flag, image *picture, const std::vector<std::string> &environment = {}) {
    // The BMP goes into the workspace, so each test's own temporary folder holds it and later
    // shots overwrite it.
    const std::string bmp = space_.path("shot.bmp");
    program_result run;
    {
      // The guard is scoped to the run alone, so the test's working directory is restored before
      // any assertion can return early; the menu looks for roms/ and its settings file in its
      // current directory.
      cwd_guard in_workspace(space_.dir().root());
      // A caller's environment replaces the default rather than adding to it, so a list built from
      // environment() carries no ASAN_OPTIONS=detect_leaks=0 entry and leaks are reported.
      run = run_program_bounded(menu_program(), {flag, bmp}, environment.empty() ? space_.x_environment() : environment,
                                run_limit_ms);
    }
    // A failed ASSERT here only returns from shoot, which is why every caller wraps it in
    // ASSERT_NO_FATAL_FAILURE to stop the test too.
    ASSERT_TRUE(run.exited && run.exit_code == 0) << describe_run(run);
    // The whole line, including the given path and its newline, must appear on standard output,
    // not just a prefix.
    EXPECT_NE(run.out.find("N64 Runtime GUI: screenshot saved to " + bmp + "\n"), std::string::npos)
        << describe_run(run);
    std::string error;
    // The decoder reports the file format along with the size, so a file that is not a BMP fails
    // here even when its pixels would match.
    ASSERT_TRUE(decode_image(bmp, picture, &error)) << error;
    ASSERT_EQ(picture->format, "BMP");
    ASSERT_EQ(picture->width, window_size);
    ASSERT_EQ(picture->height, window_size);
  }

  workspace space_;
};

// Facts of the layout checked without the font: rectangle edges, the '>'
// marker's known cells, each text's colour inside its box, the title colour
// nowhere else, and the background.
void check_layout_anchors(const image &shot, const screen_layout &layout) {
  // The four corners and a point above every row's bar must be background; at y 60 the scale-3
  // title (y 20 to 40) has ended and no bar has begun, since the earliest bar top is 65.
  for (const auto &[x, y] : std::vector<std::pair<int, int>>{{0, 0}, {479, 0}, {0, 479}, {479, 479}, {240, 60}}) {
    EXPECT_EQ(shot.at(x, y), background) << "background at " << x << "," << y;
  }
  for (const rect_item &rect : layout.rects) {
    // Edges are inclusive: a bar at x 14 with width 452 has its right column at 465.
    const int right = rect.x + rect.w - 1;
    const int bottom = rect.y + rect.h - 1;
    for (const auto &[x, y] :
         std::vector<std::pair<int, int>>{{rect.x, rect.y}, {right, rect.y}, {rect.x, bottom}, {right, bottom}}) {
      EXPECT_EQ(shot.at(x, y), rect.colour) << "rectangle corner " << x << "," << y;
    }
    // These one-pixel probes outside the edges need a gap of background around every rectangle in
    // the layout.
    EXPECT_EQ(shot.at(rect.x - 1, rect.y), background) << "left of the rectangle at y " << rect.y;
    EXPECT_EQ(shot.at(right + 1, bottom), background) << "right of the rectangle at y " << rect.y;
    EXPECT_EQ(shot.at(rect.x, rect.y - 1), background) << "above the rectangle at y " << rect.y;
    EXPECT_EQ(shot.at(right, bottom + 1), background) << "below the rectangle at y " << rect.y;
  }
  for (const text_item &text : layout.texts) {
    // Each character cell is 6 pixels wide and 7 tall per unit of scale, so at scale 2 a character
    // takes 12 pixels.
    const int cell = 6 * text.scale;
    int width = static_cast<int>(text.text.size()) * cell;
    // A fit cuts the box to whole cells: fit 252 at scale 2 gives 21 cells, or 252 pixels, and fit
    // 436 at scale 1 gives 72 cells, or 432 pixels.
    if (text.fit > 0) width = std::min(width, text.fit / cell * cell);
    // Passing only needs one pixel of the text colour inside the box, which catches a missing or
    // misplaced text but not a wrong spelling.
    EXPECT_GT(count_colour(shot, unpack(text.colour), text.x, text.y, text.x + width, text.y + 7 * text.scale), 0)
        << "\"" << text.text << "\" at " << text.x << "," << text.y;
    if (text.text == ">") {
      // Rows 08 04 02 01 02 04 08: column 1 lit in the top row, column 4 in
      // the middle one, column 0 never.
      const rgb lit = unpack(text.colour);
      EXPECT_EQ(shot.at(text.x + 1 * text.scale, text.y), lit) << "'>' top row";
      EXPECT_EQ(shot.at(text.x + 4 * text.scale, text.y + 3 * text.scale), lit) << "'>' middle row";
      // The marker is drawn only on the selected row, which lies on the bar, so its unlit cells
      // show the bar colour, not the background.
      EXPECT_EQ(shot.at(text.x, text.y), bar_colour) << "'>' first column over the bar";
      EXPECT_EQ(shot.at(text.x + 2 * text.scale, text.y), bar_colour) << "'>' top row, column 2";
    }
  }
  // Every layout builder pushes its title first, so front() is always the title.
  const text_item &title = layout.texts.front();
  // The title is taken to be scale 3: 6 times 3 is 18 pixels per character and 7 times 3 is 21
  // rows, so "N64 RUNTIME" spans 198 by 21.
  const int title_width = static_cast<int>(title.text.size()) * 18;
  const int inside = count_colour(shot, unpack(title_colour), title.x, title.y, title.x + title_width, title.y + 21);
  EXPECT_GT(inside, 0) << "title \"" << title.text << "\"";
  // Counting over the whole window and getting the same number proves title_colour appears nowhere
  // outside the title's box.
  EXPECT_EQ(count_colour(shot, unpack(title_colour), 0, 0, window_size, window_size), inside)
      << "title colour outside the title's box";
  // At scale 3 each lit font cell fills a 3 by 3 block of 9 pixels, so any remainder means partly
  // drawn cells.
  EXPECT_EQ(inside % 9, 0) << "the title is drawn in 3 x 3 cells";
}

void check_screen(const image &shot, const screen_layout &layout) {
  // The anchor checks run first so that a broken screen fails with a message naming the element,
  // before the bulk pixel comparison.
  check_layout_anchors(shot, layout);
  const image expected = paint(layout);
  // paint returns an empty image when the reference canvas has no renderer, and this check stops
  // the test before comparing against it.
  ASSERT_EQ(expected.width, window_size) << "reference painting failed";
  // compare returns an empty string on a match and otherwise a description of the difference,
  // which EXPECT_EQ prints.
  EXPECT_EQ(compare(shot, 0, 0, expected), "");
}

TEST_F(n64_menu_smoke, main_screen_shows_the_first_listed_rom_cut_to_its_row) {
  space_.add_n64_rom(long_rom);
  space_.add_n64_rom("Other.v64");
  space_.add_cart("Red.gb");
  // The screenshot run neither reads nor writes the settings file.
  const std::string settings = "rom=roms/Other.v64\ncontroller1=1\n";
  space_.write_config(settings);
  image shot;
  ASSERT_NO_FATAL_FAILURE(shoot("--menu-smoke", &shot));
  // listed_roms sorts case-folded, so "a very long..." comes before "other.v64", and the screen
  // shows that ROM although the rom= line names Other.v64.
  const std::string first = space_.listed_roms().at(0);
  check_screen(shot, main_screen(0, first.substr(first.rfind('/') + 1), "READY"));
  // Neither the settings file nor a leftover .part file may change after a screenshot run.
  EXPECT_EQ(space_.config(), settings);
  EXPECT_FALSE(fs::exists(space_.path("n64_runtime.conf.part")));
}

TEST_F(n64_menu_smoke, main_screen_without_roms_says_why) {
  // Nothing here is an N64 ROM by its name.
  space_.add_cart("Red.gb");
  // Each of these fails the listing rule: "notes.txt" and "game.z64.bak" end in other suffixes,
  // and "z64" is shorter than four characters; Red.gb is a cart.
  space_.dir().write("roms/notes.txt", "x");
  space_.dir().write("roms/game.z64.bak", "x");
  space_.dir().write("roms/z64", "x");
  image shot;
  ASSERT_NO_FATAL_FAILURE(shoot("--menu-smoke", &shot));
  check_screen(shot, main_screen(0, "<NO ROM>", "NO N64 ROMS IN ROMS/"));

  // With the folder gone the status changes from the empty-folder message to a missing-folder
  // message.
  fs::remove_all(space_.path("roms"));
  ASSERT_NO_FATAL_FAILURE(shoot("--menu-smoke", &shot));
  check_screen(shot, main_screen(0, "<NO ROM>", "ROMS DIRECTORY NOT FOUND"));
  EXPECT_FALSE(space_.config_exists());
}

TEST_F(n64_menu_smoke, controllers_screen_shows_every_controller_auto) {
  space_.add_n64_rom("Game.z64");
  // Both lines would set a CUSTOM profile if they were read, so every AUTO on the screen shows the
  // screenshot run ignores them.
  space_.write_config("controller1=1\ncontroller2=1\n");
  image shot;
  ASSERT_NO_FATAL_FAILURE(shoot("--menu-smoke-controllers", &shot));
  check_screen(shot, list_screen(1, 0, {"AUTO", "AUTO", "AUTO", "AUTO"}));
}

TEST_F(n64_menu_smoke, transfer_screen_puts_the_first_cart_into_slot_one) {
  space_.add_n64_rom("Game.z64");
  // Named at 35 characters, this cart is longer than the 19 cells that the value fit of 232 allows
  // at scale 2, so it is drawn cut.
  space_.add_cart(long_cart);
  // Blue.gbc lives in the second root, so only the first cart is placed, in slot 1; row 4 is the
  // BACK row.
  space_.add_cart("Blue.gbc", true);
  image shot;
  ASSERT_NO_FATAL_FAILURE(shoot("--menu-smoke-transfer", &shot));
  check_screen(shot, list_screen(2, 4, {long_cart, "OFF", "OFF", "OFF"}));
  EXPECT_FALSE(space_.config_exists());
}

TEST_F(n64_menu_smoke, transfer_screen_without_carts_shows_every_slot_off) {
  space_.add_n64_rom("Game.z64");
  image shot;
  ASSERT_NO_FATAL_FAILURE(shoot("--menu-smoke-transfer", &shot));
  check_screen(shot, list_screen(2, 4, {"OFF", "OFF", "OFF", "OFF"}));
}

TEST_F(n64_menu_smoke, key_config_screen_scrolls_to_step_twelve) {
  space_.add_n64_rom("Game.z64");
  image shot;
  ASSERT_NO_FATAL_FAILURE(shoot("--menu-smoke-key-config", &shot));
  tessarin_n64_runtime_keymap map;
  tessarin_n64_runtime_keymap_defaults(&map);
  // At step 12 the eight-row window starts at index 5, so rows 5 to 12 are shown with the last one
  // selected.
  check_screen(shot, capture_screen(0, 12, map, false));
}

TEST_F(n64_menu_smoke, hotkeys_screen_selects_screenshot_and_leaves_the_settings_alone) {
  space_.add_n64_rom("Game.z64");
  // Hotkey 8 is bound in the file, but the screen is expected with the default set, and the file
  // must come back unchanged.
  const std::string settings = "hotkeys=" + hotkeys_spec({{8, "1:69:0:-1"}}) + "\n";
  space_.write_config(settings);
  image shot;
  ASSERT_NO_FATAL_FAILURE(shoot("--menu-smoke-hotkeys", &shot));
  tessarin_n64_runtime_hotkeys set;
  tessarin_n64_runtime_hotkeys_defaults(&set);
  check_screen(shot, hotkeys_screen(8, set, false, false));
  EXPECT_EQ(space_.config(), settings);
}

// SDL's software renderer on the dummy video driver draws the same screen,
// and with no GL driver to unload the run is checked for leaks.
TEST_F(n64_menu_smoke, dummy_video_driver_run_draws_the_same_and_leaks_nothing) {
  space_.add_n64_rom("Game.z64");
  // environment() holds only GB_RUNTIME_ROOT, so the leak-off ASAN_OPTIONS entry that
  // x_environment adds is absent here.
  std::vector<std::string> environment = space_.environment();
  environment.emplace_back("SDL_VIDEODRIVER=dummy");
  image shot;
  ASSERT_NO_FATAL_FAILURE(shoot("--menu-smoke-controllers", &shot, environment));
  check_screen(shot, list_screen(1, 0, {"AUTO", "AUTO", "AUTO", "AUTO"}));
}

TEST_F(n64_menu_smoke, unwritable_screenshot_path_fails_with_33) {
  space_.add_n64_rom("Game.z64");
  // The folders do not exist, so the BMP cannot be written and the run must fail.
  const std::string bmp = space_.path("no/such/folder/shot.bmp");
  program_result run;
  {
    cwd_guard in_workspace(space_.dir().root());
    run = run_program_bounded(menu_program(), {"--menu-smoke", bmp}, space_.x_environment(), run_limit_ms);
  }
  // 33 is the exit code for a screenshot failure, and nothing may claim success on standard
  // output.
  EXPECT_TRUE(run.exited && run.exit_code == 33) << describe_run(run);
  EXPECT_NE(run.err.find("N64 Runtime GUI: screenshot failed: "), std::string::npos) << describe_run(run);
  EXPECT_EQ(run.out.find("screenshot saved"), std::string::npos);
}

// Shapes the menu does not claim go to run mode, which rejects them.
TEST(n64_menu_entry, other_shapes_are_unknown_options_of_run_mode) {
  workspace space;
  // Each case pairs an argument list with the option the error must name: extra words after
  // --menu, a screenshot switch with no path or two paths, and a load test with an argument.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--menu", "extra"}, "--menu"},
      {{"--menu-smoke"}, "--menu-smoke"},
      {{"--menu-smoke-hotkeys"}, "--menu-smoke-hotkeys"},
      {{"--menu-smoke", space.path("a.bmp"), space.path("b.bmp")}, "--menu-smoke"},
      {{"--config-load-smoke", "x"}, "--config-load-smoke"},
  };
  cwd_guard in_workspace(space.dir().root());
  for (const auto &[arguments, option] : cases) {
    // The trace label reads, for example, "--menu with 1 more".
    SCOPED_TRACE(arguments.front() + " with " + std::to_string(arguments.size() - 1) + " more");
    const program_result run = run_program_bounded(menu_program(), arguments, {"SDL_VIDEODRIVER=dummy"}, run_limit_ms);
    EXPECT_TRUE(run.exited && run.exit_code == 1) << describe_run(run);
    EXPECT_NE(run.err.find("Unknown option: " + option + "\n"), std::string::npos) << describe_run(run);
  }
  // No rejected shape may write a BMP or create a settings file.
  EXPECT_FALSE(fs::exists(space.path("a.bmp")));
  EXPECT_FALSE(space.config_exists());
}

// Without a usable video driver both the menu and a screenshot run end
// with 30, and the menu saves nothing.
TEST(n64_menu_entry, sdl_init_failure_ends_with_30) {
  workspace space;
  space.add_n64_rom("Game.z64");
  space.write_config("controller1=1\n");
  std::vector<std::string> environment = space.environment();
  // An unknown driver name makes SDL initialisation fail for every shape below.
  environment.emplace_back("SDL_VIDEODRIVER=no_such_driver");
  cwd_guard in_workspace(space.dir().root());
  for (const std::vector<std::string> &arguments :
       {std::vector<std::string>{}, {"--menu"}, {"--menu-smoke-transfer", space.path("shot.bmp")}}) {
    SCOPED_TRACE(arguments.empty() ? std::string("no argument") : arguments.front());
    const program_result run = run_program_bounded(menu_program(), arguments, environment, run_limit_ms);
    EXPECT_TRUE(run.exited && run.exit_code == 30) << describe_run(run);
    // rfind with position 0 equals 0 only when standard error starts with this prefix.
    EXPECT_EQ(run.err.rfind("N64 Runtime GUI: SDL init failed: ", 0), 0u) << describe_run(run);
  }
  // The settings file must stay byte for byte as written, and neither a BMP nor a .part file may
  // appear.
  EXPECT_EQ(space.config(), "controller1=1\n");
  EXPECT_FALSE(fs::exists(space.path("shot.bmp")));
  EXPECT_FALSE(fs::exists(space.path("n64_runtime.conf.part")));
}

TEST(n64_menu_entry, config_load_smoke_exit_code_tells_whether_the_file_is_there) {
  workspace space;
  cwd_guard in_workspace(space.dir().root());
  program_result run = run_program_bounded(menu_program(), {"--config-load-smoke"}, {}, run_limit_ms);
  // With no settings file the load test exits 1 and prints nothing.
  EXPECT_TRUE(run.exited && run.exit_code == 1) << describe_run(run);
  EXPECT_EQ(run.out + run.err, "");
  // Contents that are not valid settings still give exit 0, since the exit code only tells whether
  // the file exists.
  space.write_config("\x01garbage\nrom=\n");
  run = run_program_bounded(menu_program(), {"--config-load-smoke"}, {}, run_limit_ms);
  EXPECT_TRUE(run.exited && run.exit_code == 0) << describe_run(run);
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_EQ(space.config(), "\x01garbage\nrom=\n") << "the load test does not save";
}

}  // namespace
