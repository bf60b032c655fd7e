// A local interactive run through the stand-ins, in its own Xvfb window,
// with keys pressed through xdotool: a custom key map drives the controller
// as the game reads it (the input stand-in logs each word GetKeys returns),
// and the emulator hotkeys pause, resume, take a screenshot and stop; on the
// stand-in core and on the product core, which reads the scancodes itself.
#define M64P_PLUGIN_PROTOTYPES 1

#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "m64p_plugin.h"
#include "n64_runtime/hotkeys.h"
#include "n64_runtime/keymap.h"
#include "platform/clock.h"
#include "tests/n64_real/real_session_support.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"
#include "tests/support/x_display.h"
#include "tests/transfer_pak/gb_fixture.h"

namespace {

using real_session::cfg_value;

constexpr unsigned start_limit_ms = 60000;
constexpr unsigned reaction_limit_ms = 30000;
// A run told to stop has ended well before this.
constexpr unsigned end_limit_ms = 60000;

// Waits for `text` in the program's output after byte `*from`; moves
// `*from` past it.
bool wait_after(x_display::window_program &run, const std::string &text, std::size_t *from) {
  if (!run.wait_for_output(text, reaction_limit_ms, *from)) return false;
  *from = run.out().find(text, *from) + text.size();
  return true;
}

// The runtime in its window, interactive with a stop-request file, the
// stand-in input plugin in place of the Debian one, `core` (the stand-in
// core when empty) and `option` `value` added, once the emulator runs
// (`*from` then past that state); null, with the failure reported, when it
// does not get there.
std::unique_ptr<x_display::window_program> start_playing(const scratch_dir &dir, const std::string &rom,
                                                         const std::string &option, const std::string &value,
                                                         std::size_t *from, const std::string &core = {}) {
  x_display::window_program_options options;
  options.program = test_env::program("tessarin_n64_runtime_frontend");
  options.arguments = real_session::arguments(dir, rom);
  std::vector<std::string> &args = options.arguments;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--core") args[i + 1] = core.empty() ? test_env::library("tessarin_standin_core") : core;
    if (args[i] == "--input") args[i + 1] = test_env::library("tessarin_standin_input");
  }
  args.insert(args.end(), {"--interactive", "--stop-request-file", dir.path("stop.request"), option, value});
  options.environment = real_session::environment();
  options.title = "Mupen64Plus";  // the video plugin's window
  options.wait_limit_ms = start_limit_ms;
  auto run = std::make_unique<x_display::window_program>(options);
  *from = 0;
  if (!run->ready() || !wait_after(*run, "N64 Runtime STATE: emulator=2\n", from)) {
    ADD_FAILURE() << "the run did not start\n" << run->failure();
    return nullptr;
  }
  return run;
}

std::string keys_line(std::uint32_t value) {
  char line[64];
  std::snprintf(line, sizeof line, "Input INFO: controller 1 keys 0x%08x\n", static_cast<unsigned>(value));
  return line;
}

template <typename Set>
std::uint32_t word(Set set) {
  BUTTONS b{};
  set(b);
  return b.Value;
}

#define TESSARIN_REQUIRE_LIVE_TOOLS()                                             \
  if (const std::string missing = x_display::missing_tools(); !missing.empty()) { \
    GTEST_SKIP() << "missing: " << missing;                                       \
  }

// A custom map with A and the stick on keys of no default binding: each
// held key gives its word to the game and letting go gives 0; the stop
// request ends the run and the configuration keeps the runtime's mappings.
TEST(RealLocalKeys, ACustomKeyMapDrivesControllerOne) {
  TESSARIN_REQUIRE_REAL_CORE();
  TESSARIN_REQUIRE_TEST_ROM(rom);
  TESSARIN_REQUIRE_LIVE_TOOLS();
  scratch_dir dir;
  tessarin_n64_runtime_keymap map{};
  tessarin_n64_runtime_keymap_defaults(&map);
  struct row {
    int input;
    SDL_Scancode scancode;
    const char *x_key;
    std::uint32_t expected;
  };
  const row rows[] = {
      {7, SDL_SCANCODE_Q, "q", word([](BUTTONS &b) { b.A_BUTTON = 1; })},
      {tessarin_n64_runtime_keymap_analog_right, SDL_SCANCODE_H, "h", word([](BUTTONS &b) { b.X_AXIS = 80; })},
      {tessarin_n64_runtime_keymap_analog_left, SDL_SCANCODE_G, "g", word([](BUTTONS &b) { b.X_AXIS = -80; })},
      {tessarin_n64_runtime_keymap_analog_up, SDL_SCANCODE_T, "t", word([](BUTTONS &b) { b.Y_AXIS = 80; })},
      {tessarin_n64_runtime_keymap_analog_down, SDL_SCANCODE_B, "b", word([](BUTTONS &b) { b.Y_AXIS = -80; })},
  };
  for (const row &r : rows) map.bindings[r.input] = {tessarin_n64_runtime_binding_key, r.scancode, 0};
  char map_text[256];
  tessarin_n64_runtime_keymap_format(&map, map_text, sizeof map_text);
  std::size_t from = 0;
  const auto playing = start_playing(dir, rom, "--controller-map1", map_text, &from);
  ASSERT_NE(playing, nullptr);
  x_display::window_program &run = *playing;
  for (const row &r : rows) {
    run.xdotool({"keydown", r.x_key});
    ASSERT_TRUE(wait_after(run, keys_line(r.expected), &from)) << r.x_key << "\n" << run.failure();
    run.xdotool({"keyup", r.x_key});
    ASSERT_TRUE(wait_after(run, keys_line(0), &from)) << r.x_key << " released\n" << run.failure();
  }
  gb_fixture::write(dir.path("stop.request"), "S64STOP1\n");
  const program_result result = run.finish(end_limit_ms);
  ASSERT_TRUE(result.exited && result.exit_code == 0) << describe_run(result);

  const std::string cfg = read_text_file(dir.path("config") + "/mupen64plus.cfg");
  EXPECT_EQ(cfg_value(cfg, "Input-SDL-Control1", "A Button"), "\"scancode(20)\"");
  EXPECT_EQ(cfg_value(cfg, "Input-SDL-Control1", "X Axis"), "\"scancode(10,11)\"");
  EXPECT_EQ(cfg_value(cfg, "Input-SDL-Control1", "Y Axis"), "\"scancode(23,5)\"");
}

// Hotkeys on keys the Debian core has no default for: pause and resume
// through the state callback, a screenshot in --screenshot-dir, Escape as
// Stop ending the run with 0; a key the core cannot take is reported. The
// configuration keeps the runtime's "Kbd Mapping" 0.
TEST(RealLocalKeys, HotkeysPauseTakeAScreenshotAndStop) {
  TESSARIN_REQUIRE_REAL_CORE();
  TESSARIN_REQUIRE_TEST_ROM(rom);
  TESSARIN_REQUIRE_LIVE_TOOLS();
  scratch_dir dir;
  tessarin_n64_runtime_hotkeys hotkeys{};
  tessarin_n64_runtime_hotkeys_defaults(&hotkeys);
  const auto key = [](SDL_Scancode scancode) {
    return tessarin_n64_runtime_hotkey{tessarin_n64_runtime_binding_key, scancode, 0, -1};
  };
  hotkeys.hotkeys[0] = key(SDL_SCANCODE_ESCAPE);  // Stop
  hotkeys.hotkeys[tessarin_n64_runtime_hotkey_screenshot] = key(SDL_SCANCODE_U);
  hotkeys.hotkeys[9] = key(SDL_SCANCODE_O);            // Pause
  hotkeys.hotkeys[10] = key(SDL_SCANCODE_APOSTROPHE);  // Mute: no key symbol
  char hotkey_text[640];
  tessarin_n64_runtime_hotkeys_format(&hotkeys, hotkey_text, sizeof hotkey_text);
  std::size_t from = 0;
  const auto playing = start_playing(dir, rom, "--hotkeys", hotkey_text, &from);
  ASSERT_NE(playing, nullptr);
  x_display::window_program &run = *playing;
  run.keys({"o"}, 50);
  ASSERT_TRUE(wait_after(run, "N64 Runtime STATE: emulator=3\n", &from)) << "no pause\n" << run.failure();
  run.keys({"o"}, 50);
  ASSERT_TRUE(wait_after(run, "N64 Runtime STATE: emulator=2\n", &from)) << "no resume\n" << run.failure();

  run.keys({"u"}, 50);
  const std::uint64_t end = platform::ticks_ms() + reaction_limit_ms;
  while (real_session::list_dir(dir.path("screenshots")).empty() && platform::ticks_ms() < end) {
    platform::sleep_ms(50);
  }
  EXPECT_EQ(real_session::list_dir(dir.path("screenshots")).size(), 1u) << run.failure();

  run.keys({"Escape"}, 50);
  const program_result result = run.finish(end_limit_ms);
  ASSERT_TRUE(result.exited && result.exit_code == 0) << describe_run(result);
  EXPECT_NE(result.out.find("N64 Runtime STATE: emulator=1\n", from), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("stop request received"), std::string::npos);
  EXPECT_NE(result.out.find("Core WARNING: hotkey Mute: scancode 52 has no SDL 1.2 key symbol"), std::string::npos)
      << result.out;

  const std::string cfg = read_text_file(dir.path("config") + "/mupen64plus.cfg");
  for (const char *name : {"Stop", "Pause", "Screenshot"}) {
    EXPECT_EQ(cfg_value(cfg, "CoreEvents", std::string("Kbd Mapping ") + name), "0") << name;
  }
  EXPECT_EQ(cfg_value(cfg, "CoreEvents", "Kbd Scancode Stop"), "41");
}

// The product core reads each hotkey's scancode itself: a key SDL 1.2 has
// no symbol for (apostrophe) pauses and resumes, and nothing is reported.
TEST(RealLocalKeys, TheProductCoreTakesEveryScancode) {
  TESSARIN_REQUIRE_PRODUCT_CORE();
  TESSARIN_REQUIRE_TEST_ROM(rom);
  TESSARIN_REQUIRE_LIVE_TOOLS();
  scratch_dir dir;
  tessarin_n64_runtime_hotkeys hotkeys{};
  tessarin_n64_runtime_hotkeys_defaults(&hotkeys);
  const auto key = [](SDL_Scancode scancode) {
    return tessarin_n64_runtime_hotkey{tessarin_n64_runtime_binding_key, scancode, 0, -1};
  };
  hotkeys.hotkeys[0] = key(SDL_SCANCODE_ESCAPE);  // Stop
  hotkeys.hotkeys[tessarin_n64_runtime_hotkey_screenshot] = key(SDL_SCANCODE_U);
  hotkeys.hotkeys[9] = key(SDL_SCANCODE_APOSTROPHE);  // Pause
  char hotkey_text[640];
  tessarin_n64_runtime_hotkeys_format(&hotkeys, hotkey_text, sizeof hotkey_text);
  std::size_t from = 0;
  const auto playing = start_playing(dir, rom, "--hotkeys", hotkey_text, &from, real_session::product_core());
  ASSERT_NE(playing, nullptr);
  x_display::window_program &run = *playing;
  run.keys({"apostrophe"}, 50);
  ASSERT_TRUE(wait_after(run, "N64 Runtime STATE: emulator=3\n", &from)) << "no pause\n" << run.failure();
  run.keys({"apostrophe"}, 50);
  ASSERT_TRUE(wait_after(run, "N64 Runtime STATE: emulator=2\n", &from)) << "no resume\n" << run.failure();

  run.keys({"u"}, 50);
  const std::uint64_t end = platform::ticks_ms() + reaction_limit_ms;
  while (real_session::list_dir(dir.path("screenshots")).empty() && platform::ticks_ms() < end) {
    platform::sleep_ms(50);
  }
  EXPECT_EQ(real_session::list_dir(dir.path("screenshots")).size(), 1u) << run.failure();

  run.keys({"Escape"}, 50);
  const program_result result = run.finish(end_limit_ms);
  ASSERT_TRUE(result.exited && result.exit_code == 0) << describe_run(result);
  EXPECT_NE(result.out.find("N64 Runtime STATE: emulator=1\n", from), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("SDL 1.2 key symbol"), std::string::npos) << result.out;
  const std::string cfg = read_text_file(dir.path("config") + "/mupen64plus.cfg");
  EXPECT_EQ(cfg_value(cfg, "CoreEvents", "Kbd Mapping Pause"), "0");
  EXPECT_EQ(cfg_value(cfg, "CoreEvents", "Kbd Scancode Pause"), "52");
}

}  // namespace
