// The menu's settings file: path, writing, reading, bad lines and damaged
// files.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gb_menu/menu_config.h"
#include "gb_menu/menu_paths.h"
#include "gb_menu/menu_state.h"
#include "gb_runtime/key_config.h"
#include "tests/gb_menu/gb_menu_support.h"

namespace {

using namespace gbmenu_test;
namespace fs = std::filesystem;

std::unique_ptr<tessarin_gb_runtime_menu_state> defaults() {
  auto state = std::make_unique<tessarin_gb_runtime_menu_state>();
  tessarin_gb_runtime_menu_state_init(state.get(), "10.1.2.3");
  tessarin_gb_runtime_menu_refresh_key_descriptions(state.get());
  return state;
}

// Gives the same comma-separated text that the save writes after "slot1_keys=" and "slot2_keys="
// for an eight-entry list. The 256-byte buffer is what the describe call is allowed to fill.
std::string list_text(const std::int32_t list[8]) {
  char text[256];
  tessarin_gb_runtime_key_config_describe(list, text, sizeof text);
  return text;
}

// Gives one key's name as the save writes it after a single-key setting such as "fast_key=".
std::string key_text(std::int32_t code) { return tessarin_gb_runtime_key_config_key_name(code); }

// Lines of a file split at the platform's line end: a CR left on Linux, or
// a bare LF on Windows, stays in the line and shows.
std::vector<std::string> lines_of(const std::string &text) {
  // The loop stops once start reaches the end, so a final line end yields no empty last line:
  // "a\nb\n" on Linux gives {"a", "b"}. A file with no final line end still keeps its last line
  // whole.
  const std::string end_of_line = line_end;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(end_of_line, start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + end_of_line.size();
  }
  return lines;
}

// The whole file the save writes for `state`.
std::vector<std::string> expected_lines(const tessarin_gb_runtime_menu_state &state, const std::string &scale) {
  // All ten lines in the order the save writes them, with the header comment first. Scale is
  // passed as text because a scale of 0 is written as "AUTO" and not as a number.
  return {"# TESSARIN EMULATOR GB Runtime settings",
          "slot1_keys=" + list_text(state.slot1_keys),
          "slot2_keys=" + list_text(state.slot2_keys),
          "fast_key=" + key_text(state.fast_key),
          "screenshot_key=" + key_text(state.screenshot_key),
          "escape_key=" + key_text(state.escape_key),
          "turbo_hold_key=" + key_text(state.turbo_hold_key),
          "reset_key=" + key_text(state.reset_key),
          std::string("recent_slot1_rom=") + state.slot1,
          "display_scale=" + scale};
}

// Compares only the key codes. Scale, ROM name and the cached key texts are left to each test.
void expect_bindings_equal(const tessarin_gb_runtime_menu_state &a, const tessarin_gb_runtime_menu_state &b) {
  EXPECT_EQ(std::memcmp(a.slot1_keys, b.slot1_keys, sizeof a.slot1_keys), 0);
  EXPECT_EQ(std::memcmp(a.slot2_keys, b.slot2_keys, sizeof a.slot2_keys), 0);
  EXPECT_EQ(a.fast_key, b.fast_key);
  EXPECT_EQ(a.screenshot_key, b.screenshot_key);
  EXPECT_EQ(a.escape_key, b.escape_key);
  EXPECT_EQ(a.turbo_hold_key, b.turbo_hold_key);
  EXPECT_EQ(a.reset_key, b.reset_key);
}

// Each test runs with a fresh workspace as the current directory and GB_RUNTIME_KEY_CONFIG unset,
// so the default relative path lands inside the workspace. Members are built in declaration order,
// so `space` exists before `in` reads its directory.
class GbMenuConfig : public ::testing::Test {
 protected:
  workspace space;
  cwd_guard in{space.dir().root()};
  env_guard no_override{"GB_RUNTIME_KEY_CONFIG", nullptr};

  // Writes `text` as the whole settings file, then loads it into a fresh default state. Only the
  // file's own lines can move a value away from the defaults.
  std::unique_ptr<tessarin_gb_runtime_menu_state> load(const std::string &text) {
    space.write_config(text);
    auto state = defaults();
    tessarin_gb_runtime_menu_load_config_file(state.get());
    return state;
  }
};

// An empty variable counts as unset, and a non-empty one is used as given. The inner guard
// restores the variable at its closing brace, before `set` takes over.
TEST_F(GbMenuConfig, PathFollowsTheEnvironment) {
  EXPECT_STREQ(tessarin_gb_runtime_menu_config_path(), "config/gb_runtime_keys.conf");
  {
    env_guard empty("GB_RUNTIME_KEY_CONFIG", "");
    EXPECT_STREQ(tessarin_gb_runtime_menu_config_path(), "config/gb_runtime_keys.conf");
  }
  env_guard set("GB_RUNTIME_KEY_CONFIG", "elsewhere/keys.conf");
  EXPECT_STREQ(tessarin_gb_runtime_menu_config_path(), "elsewhere/keys.conf");
}

TEST_F(GbMenuConfig, SaveWritesTheTenLinesAndCreatesTheFolder) {
  auto state = defaults();
  std::strcpy(state->slot1, "game.gbc");
  state->scale = 4;
  // The folder must be absent beforehand, so a success here shows that the save created it.
  ASSERT_FALSE(fs::exists(space.path("config")));
  ASSERT_EQ(tessarin_gb_runtime_menu_save_config_file(state.get()), 0);
  EXPECT_EQ(lines_of(space.config()), expected_lines(*state, "4"));
  // The raw bytes: every line, the last one too, ends in the platform's
  // line end (CR LF on Windows, LF alone on Linux).
  std::string whole;
  // Every line is joined with the platform's line end, including the last, so a missing final line
  // end fails this byte-for-byte check.
  for (const std::string &line : expected_lines(*state, "4")) whole += line + line_end;
  EXPECT_EQ(space.config(), whole);
  // The default texts as the key names give them.
  EXPECT_EQ(lines_of(space.config())[1], "slot1_keys=Right,Left,Up,Down,Z,X,RSHIFT,RETURN");
  EXPECT_EQ(lines_of(space.config())[5], "escape_key=Escape");
}

TEST_F(GbMenuConfig, ScaleOnlyFileKeepsDefaultsAndSavesWhole) {
  // A file holding only one setting leaves every binding at its default, while the scale takes the
  // file's value.
  auto state = load("display_scale=3\n");
  EXPECT_EQ(state->scale, 3u);
  expect_bindings_equal(*state, *defaults());
  tessarin_gb_runtime_menu_refresh_key_descriptions(state.get());
  ASSERT_EQ(tessarin_gb_runtime_menu_save_config_file(state.get()), 0);
  // The rewrite still contains all ten lines, so saving never drops settings the file did not
  // mention.
  EXPECT_EQ(lines_of(space.config()), expected_lines(*defaults(), "3"));
}

TEST_F(GbMenuConfig, RoundTripOfChangedBindings) {
  auto state = defaults();
  // Covers keyboard codes alongside controller button, joystick hat and joystick axis codes, so
  // every kind of code goes through the save and the load.
  const std::int32_t slot1[8] = {SDLK_l, SDLK_j, SDLK_i, SDLK_k, SDLK_q, SDLK_w, SDLK_SPACE, SDLK_KP_ENTER};
  std::memcpy(state->slot1_keys, slot1, sizeof slot1);
  state->slot2_keys[7] = tessarin_gb_runtime_key_config_code_from_controller_button(SDL_CONTROLLER_BUTTON_START);
  state->slot2_keys[0] = tessarin_gb_runtime_key_config_code_from_joystick_hat(0, SDL_HAT_RIGHT);
  state->fast_key = SDLK_F5;
  state->screenshot_key = SDLK_F12;
  state->escape_key = tessarin_gb_runtime_key_config_code_from_controller_button(SDL_CONTROLLER_BUTTON_BACK);
  state->turbo_hold_key = SDLK_TAB;
  state->reset_key = tessarin_gb_runtime_key_config_code_from_joystick_axis(1, 1);
  std::strcpy(state->slot1, "My Game.GBC");
  // A scale of 0 saves as the word AUTO (index 9 below).
  state->scale = 0;
  tessarin_gb_runtime_menu_refresh_key_descriptions(state.get());
  ASSERT_EQ(tessarin_gb_runtime_menu_save_config_file(state.get()), 0);
  EXPECT_EQ(lines_of(space.config())[9], "display_scale=AUTO");

  auto back = defaults();
  // Starting the reload at 5 proves that reading "AUTO" sets the scale to 0, rather than the 0
  // merely surviving from the defaults.
  back->scale = 5;
  tessarin_gb_runtime_menu_load_config_file(back.get());
  expect_bindings_equal(*back, *state);
  EXPECT_STREQ(back->slot1, "My Game.GBC");
  EXPECT_EQ(back->scale, 0u);
  // The loader leaves the texts alone; the refresh rebuilds them.
  EXPECT_STREQ(back->fast_key_text, "F");
  tessarin_gb_runtime_menu_refresh_key_descriptions(back.get());
  EXPECT_STREQ(back->fast_key_text, state->fast_key_text);
  EXPECT_STREQ(back->slot2_keys_text, state->slot2_keys_text);
}

TEST_F(GbMenuConfig, LinesThatAreReadAndLinesThatAreNot) {
  // One file text per row, with the fast key, scale and ROM name it must leave behind. SDLK_f, 0
  // and "" are the defaults.
  struct line_case {
    const char *text;
    std::int32_t fast;
    std::uint32_t scale;
    const char *slot1;
  };
  // The rows show these rules. Blanks, tabs and a CR around the name and the value are trimmed.
  // Names are case-sensitive. Unknown names, empty values, a missing '=' and comments are ignored.
  // A later valid line overrides an earlier one, and an invalid later line keeps the earlier
  // value. Scale accepts 1 to 6 and "auto" in either case, but not 7 or a literal 0. ROM names
  // containing a folder part, with an empty value or with a non-ROM extension are refused. A value
  // containing '=' is refused.
  const line_case cases[] = {
      {"  fast_key = g  \n", SDLK_g, 0, ""},
      {"\t fast_key\t=\tg\t\r\n", SDLK_g, 0, ""},
      {"FAST_KEY=g\n", SDLK_f, 0, ""},
      {"fast_key=NoSuchKey\n", SDLK_f, 0, ""},
      {"fast_key=\n", SDLK_f, 0, ""},
      {"fast_key g\n", SDLK_f, 0, ""},
      {"# fast_key=g\n", SDLK_f, 0, ""},
      {"fast_key=g\nfast_key=h\n", SDLK_h, 0, ""},
      {"fast_key=g\nfast_key=bad-name\n", SDLK_g, 0, ""},
      {"display_scale=7\n", SDLK_f, 0, ""},
      {"display_scale=x\n", SDLK_f, 0, ""},
      {"display_scale=6\n", SDLK_f, 6, ""},
      {"display_scale=6\ndisplay_scale=0\n", SDLK_f, 6, ""},
      {"display_scale=6\ndisplay_scale=auto\n", SDLK_f, 0, ""},
      {"display_scale=2\ndisplay_scale=AUTO\n", SDLK_f, 0, ""},
      {"recent_slot1_rom=game.gb\n", SDLK_f, 0, "game.gb"},
      {"recent_slot1_rom=../x.gb\n", SDLK_f, 0, ""},
      {"recent_slot1_rom=\n", SDLK_f, 0, ""},
      {"recent_slot1_rom=notes.txt\n", SDLK_f, 0, ""},
      {"recent_slot1_rom=a.gb\nrecent_slot1_rom=b/c.gb\n", SDLK_f, 0, "a.gb"},
      {"unknown=1\nfast_key=v=w\n", SDLK_f, 0, ""},
  };
  for (const line_case &c : cases) {
    auto state = load(c.text);
    EXPECT_EQ(state->fast_key, c.fast) << c.text;
    EXPECT_EQ(state->scale, c.scale) << c.text;
    EXPECT_STREQ(state->slot1, c.slot1) << c.text;
    // No case mentions a binding list, so slot 1's A key must stay at its default Z throughout.
    EXPECT_EQ(state->slot1_keys[4], SDLK_z) << c.text;
  }
}

TEST_F(GbMenuConfig, BindingListsNeedEightNames) {
  // A list with seven names and one with nine are both refused whole, with no partial assignment.
  auto state = load(
      "slot1_keys=A,B,C,D,E,F,G\n"
      "slot2_keys=A,B,C,D,E,F,G,H,I\n");
  expect_bindings_equal(*state, *defaults());
  state = load("slot2_keys=A,B,C,D,E,F,G,H\n");
  const std::int32_t want[8] = {SDLK_a, SDLK_b, SDLK_c, SDLK_d, SDLK_e, SDLK_f, SDLK_g, SDLK_h};
  EXPECT_EQ(std::memcmp(state->slot2_keys, want, sizeof want), 0);
  // A valid slot 2 line leaves slot 1 untouched.
  EXPECT_EQ(state->slot1_keys[0], SDLK_RIGHT);
}

// A line longer than 511 bytes (without its end) is dropped whole: no piece
// of it is read as a line of its own, so a comment stays a comment.
TEST_F(GbMenuConfig, OverlongLinesAreDroppedWhole) {
  // "fast_key=g" is 10 bytes, so 10 + 502 = 512 bytes is one past the limit, while the 501 padding
  // below gives exactly 511 and is kept.
  const std::string pad502(502, ' ');
  const struct {
    const char *name;
    std::string text;
    std::int32_t fast;
    std::uint32_t scale;
  } cases[] = {
      {"a comment with a setting past byte 511", "#" + std::string(510, 'x') + "display_scale=3\n", SDLK_f, 0},
      {"blanks pushing a setting past byte 511", "x" + std::string(510, ' ') + "fast_key=g\n", SDLK_f, 0},
      {"511 bytes", "fast_key=g" + std::string(501, ' ') + "\n", SDLK_g, 0},
      {"511 bytes before CR LF", "fast_key=g" + std::string(501, ' ') + "\r\n", SDLK_g, 0},
      {"512 bytes", "fast_key=g" + pad502 + "\n", SDLK_f, 0},
      {"512 bytes at the end of the file", "display_scale=2\nfast_key=g" + pad502, SDLK_f, 2},
      {"the line after a long one", "fast_key=g" + pad502 + "\ndisplay_scale=4\nfast_key=h\n", SDLK_h, 4},
      {"a 100000-byte line", std::string(100000, 'k') + "\nfast_key=g\n", SDLK_g, 0},
  };
  for (const auto &c : cases) {
    auto state = load(c.text);
    EXPECT_EQ(state->fast_key, c.fast) << c.name;
    EXPECT_EQ(state->scale, c.scale) << c.name;
  }
  // 17 + 600 + 3 = 620 bytes, so the ROM name is dropped along with its line.
  auto state = load("recent_slot1_rom=" + std::string(600, 'a') + ".gb\n");
  EXPECT_STREQ(state->slot1, "");
}

TEST_F(GbMenuConfig, TrimLine) {
  const struct {
    const char *in;
    const char *out;
  } cases[] = {{"  \tkey=v \t\r\n", "key=v"}, {"", ""}, {" \t ", ""}, {"a\vb\f", "a\vb\f"}, {"\va", "\va"}};
  for (const auto &c : cases) {
    char line[32];
    std::strcpy(line, c.in);
    trim_line(line);
    EXPECT_STREQ(line, c.out);
  }
}

TEST_F(GbMenuConfig, SaveFailures) {
  auto state = defaults();
  {
    // Two missing folder levels: the save returns -1 and creates neither of them.
    env_guard deep("GB_RUNTIME_KEY_CONFIG", space.path("one/two/keys.conf").c_str());
    EXPECT_EQ(tessarin_gb_runtime_menu_save_config_file(state.get()), -1);
    EXPECT_FALSE(fs::exists(space.path("one")));
  }
  {
    // One missing level is created, and the save succeeds.
    env_guard single("GB_RUNTIME_KEY_CONFIG", space.path("one/keys.conf").c_str());
    EXPECT_EQ(tessarin_gb_runtime_menu_save_config_file(state.get()), 0);
    EXPECT_TRUE(fs::is_regular_file(space.path("one/keys.conf")));
  }
  {
    fs::create_directories(space.path("adir"));
    // A path naming an existing directory fails, and the directory survives.
    env_guard folder("GB_RUNTIME_KEY_CONFIG", space.path("adir").c_str());
    EXPECT_EQ(tessarin_gb_runtime_menu_save_config_file(state.get()), -1);
    EXPECT_TRUE(fs::is_directory(space.path("adir")));
  }
  {
    // A name with no folder part is written into the current directory.
    env_guard bare("GB_RUNTIME_KEY_CONFIG", "bare.conf");
    EXPECT_EQ(tessarin_gb_runtime_menu_save_config_file(state.get()), 0);
    EXPECT_TRUE(fs::exists(space.path("bare.conf")));
  }
  {
    // A 600-character name under the workspace must fail with -1 rather than be written.
    const std::string long_path = space.path(std::string(600, 'p'));
    env_guard too_long("GB_RUNTIME_KEY_CONFIG", long_path.c_str());
    EXPECT_EQ(tessarin_gb_runtime_menu_save_config_file(state.get()), -1);
  }
  // No folder part and the root "/" both need nothing created and return 0. Two missing levels
  // give a non-zero result.
  EXPECT_EQ(ensure_config_parent_directory("plain.conf"), 0);
  EXPECT_EQ(ensure_config_parent_directory("/"), 0);
  EXPECT_NE(ensure_config_parent_directory(space.path("x/y/z.conf").c_str()), 0);
}

// Every cut of a good file, and bytes the loader never expects: the state
// keeps a usable value for every field and no binding becomes 0.
TEST_F(GbMenuConfig, DamagedAndTruncatedFilesFallBackToGoodValues) {
  // Non-default values in several fields, so any cut that reads a partial line shows up as neither
  // the default nor the saved value.
  auto source = defaults();
  const std::int32_t slot1[8] = {SDLK_l, SDLK_j, SDLK_i, SDLK_k, SDLK_q, SDLK_w, SDLK_e, SDLK_r};
  std::memcpy(source->slot1_keys, slot1, sizeof slot1);
  source->fast_key = SDLK_F5;
  source->escape_key = SDLK_F9;
  source->scale = 3;
  std::strcpy(source->slot1, "game.gb");
  tessarin_gb_runtime_menu_refresh_key_descriptions(source.get());
  ASSERT_EQ(tessarin_gb_runtime_menu_save_config_file(source.get()), 0);
  const std::string whole = space.config();
  // The defaults that the strict checks accept as one valid outcome.
  const auto base = defaults();

  // Strict: each field holds the default, the file's value or what a cut
  // name reads as ("F9" cut to "F"). Loose: only usable values.
  auto check = [&](const std::string &text, const std::string &what, bool strict) {
    auto state = load(text);
    for (int i = 0; i < 8; ++i) {
      if (strict) {
        EXPECT_TRUE(state->slot1_keys[i] == base->slot1_keys[i] || state->slot1_keys[i] == source->slot1_keys[i])
            << what;
      }
      // In every mode, a zero key code counts as a failure.
      EXPECT_NE(state->slot1_keys[i], 0) << what;
      EXPECT_NE(state->slot2_keys[i], 0) << what;
    }
    if (strict) {
      EXPECT_TRUE(state->fast_key == base->fast_key || state->fast_key == SDLK_F5) << what;
      EXPECT_TRUE(state->escape_key == base->escape_key || state->escape_key == SDLK_F9 || state->escape_key == SDLK_f)
          << what;
    }
    for (std::int32_t code :
         {state->fast_key, state->escape_key, state->screenshot_key, state->turbo_hold_key, state->reset_key})
      EXPECT_NE(code, 0) << what;
    // The scale must stay in 0 to 6, where 0 means AUTO.
    EXPECT_LE(state->scale, 6u) << what;
    EXPECT_TRUE(state->slot1[0] == '\0' || tessarin_gb_runtime_menu_rom_filename_valid(state->slot1)) << what;
  };
  // Every prefix from the empty file up to the whole file inclusive, so each line is also cut at
  // every byte.
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) check(whole.substr(0, cut), "cut at " + std::to_string(cut), true);
  {
    // The uncut file must restore every saved value.
    auto state = load(whole);
    expect_bindings_equal(*state, *source);
    EXPECT_EQ(state->scale, 3u);
  }

  std::string noisy = whole;
  // Every seventh byte from offset 3 is overwritten with the low byte of at * 37. That can form
  // other valid names or values, so only the loose check applies.
  for (std::size_t at = 3; at < noisy.size(); at += 7) noisy[at] = static_cast<char>(at * 37);
  check(noisy, "bytes replaced", false);
  // Built with an explicit length of 16, so the embedded NUL bytes reach the file.
  check(std::string("\0\0\0slot1_keys=\0\n", 16), "NUL bytes", true);
  // A single line of 4096 separators, well past the 511-byte limit.
  check(std::string(4096, '='), "only separators", true);
  // Non-text bytes on a line of their own before a good file. The good lines after it must still
  // load.
  check(std::string("\xff\xfe\n", 3) + whole, "binary prefix", true);
}

TEST_F(GbMenuConfig, MissingFileLeavesDefaults) {
  // With no file at the default path, the load must leave every byte of the state as init and
  // refresh made it.
  auto state = defaults();
  tessarin_gb_runtime_menu_load_config_file(state.get());
  EXPECT_EQ(std::memcmp(state.get(), defaults().get(), sizeof *state), 0);
}

}  // namespace
