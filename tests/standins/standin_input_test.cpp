// The input stand-in over the Debian SDL input plugin, hosted by the real
// Debian core: controller 1 follows the client's state file while remote
// input is in force, local devices drive no port unless the core's local
// ports are on, and without remote input every call reaches the plugin;
// "scancode(...)" mappings reach the plugin as the key symbols it reads,
// checked against the plugin's own reading of every key symbol.
#define M64P_PLUGIN_PROTOTYPES 1

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "m64p_common.h"
#include "m64p_plugin.h"
#include "n64_runtime/remote_input.h"
#include "platform/environment.h"
#include "standins/sdl1_keysym.h"
#include "tests/standins/core_host.h"
#include "tests/standins/remote_record.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"

namespace {

// The export's clock is pinned, so records stamped with it are fresh.
constexpr std::uint64_t now_ms = 1700000000000;
std::uint64_t fixed_clock() { return now_ms; }

// Port k's A button is the key of letter 'm' + k - 1, none of which the
// plugin's default keyboard map uses (key() takes SDL 1.2 key symbols, which
// the plugin turns into scancodes).
constexpr int first_a_button_letter = 'm';
SDL_Scancode a_button_key(int port) { return static_cast<SDL_Scancode>(SDL_SCANCODE_M + port - 1); }

// The 14 button mappings of the plugin and the bit each sets in BUTTONS.
struct plugin_button {
  const char *name;
  std::uint32_t bit;
};

template <typename Set>
std::uint32_t bit_of(Set set) {
  BUTTONS b{};
  set(b);
  return b.Value;
}

const plugin_button plugin_buttons[] = {
    {"DPad R", bit_of([](BUTTONS &b) { b.R_DPAD = 1; })},
    {"DPad L", bit_of([](BUTTONS &b) { b.L_DPAD = 1; })},
    {"DPad D", bit_of([](BUTTONS &b) { b.D_DPAD = 1; })},
    {"DPad U", bit_of([](BUTTONS &b) { b.U_DPAD = 1; })},
    {"Start", bit_of([](BUTTONS &b) { b.START_BUTTON = 1; })},
    {"Z Trig", bit_of([](BUTTONS &b) { b.Z_TRIG = 1; })},
    {"B Button", bit_of([](BUTTONS &b) { b.B_BUTTON = 1; })},
    {"A Button", bit_of([](BUTTONS &b) { b.A_BUTTON = 1; })},
    {"C Button R", bit_of([](BUTTONS &b) { b.R_CBUTTON = 1; })},
    {"C Button L", bit_of([](BUTTONS &b) { b.L_CBUTTON = 1; })},
    {"C Button D", bit_of([](BUTTONS &b) { b.D_CBUTTON = 1; })},
    {"C Button U", bit_of([](BUTTONS &b) { b.U_CBUTTON = 1; })},
    {"R Trig", bit_of([](BUTTONS &b) { b.R_TRIG = 1; })},
    {"L Trig", bit_of([](BUTTONS &b) { b.L_TRIG = 1; })},
};
constexpr int plugin_button_count = static_cast<int>(std::size(plugin_buttons));

// Highest SDL 1.2 key symbol (SDLK_UNDO).
constexpr int last_keysym = 322;

void collect_message(void *context, int level, const char *message) {
  *static_cast<std::string *>(context) += std::to_string(level) + ": " + message + "\n";
}

class InputStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test_env::real_core().empty()) {
      GTEST_SKIP() << "the Debian Mupen64Plus core is not installed";
    }
    platform::environment_set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    tessarin_n64_runtime_remote_input_set_clock(fixed_clock);
    ASSERT_TRUE(host.start(test_env::real_core(), scratch.path("core"))) << host.error();
    ASSERT_TRUE(plugin.load(test_env::library("tessarin_standin_input"))) << plugin.error();
    initiate = plugin.symbol<ptr_InitiateControllers>("InitiateControllers");
    get_keys = plugin.symbol<ptr_GetKeys>("GetKeys");
    key_down = plugin.symbol<ptr_SDL_KeyDown>("SDL_KeyDown");
    key_up = plugin.symbol<ptr_SDL_KeyUp>("SDL_KeyUp");
    ASSERT_TRUE(initiate && get_keys && key_down && key_up);
    ASSERT_EQ(plugin.start(host, collect_message, &log), M64ERR_SUCCESS) << host.messages();
    // As the runtime does after the plugins started: every port a manual
    // keyboard controller.
    for (int port = 1; port <= 4; ++port) {
      char section[32];
      std::snprintf(section, sizeof section, "Input-SDL-Control%d", port);
      char a_key[16];
      std::snprintf(a_key, sizeof a_key, "key(%d)", first_a_button_letter + port - 1);
      ASSERT_TRUE(host.set_int(section, "mode", 0));
      ASSERT_TRUE(host.set_int(section, "device", -1));
      ASSERT_TRUE(host.set_string(section, "name", "Keyboard"));
      ASSERT_TRUE(host.set_bool(section, "plugged", true));
      ASSERT_TRUE(host.set_string(section, "A Button", a_key));
    }
  }

  void TearDown() override {
    plugin.stop();
    host.stop();
    tessarin_n64_runtime_remote_input_configure(nullptr);
    tessarin_n64_runtime_remote_input_set_clock(nullptr);
    SDL_Quit();
  }

  // The runtime's part before the core runs: the remote input file (or
  // none) and the local-ports flag; then the core initialises the ports.
  void run_session(const char *remote_file, bool local_four_ports) {
    remote_path = remote_file != nullptr ? remote_file : "";
    tessarin_n64_runtime_remote_input_configure(remote_path.empty() ? nullptr : remote_path.c_str());
    ASSERT_TRUE(host.set_bool("TessarinRuntime", "LocalFourPorts", local_four_ports));
    initiate(CONTROL_INFO{controls});
  }

  void client_writes(std::uint64_t state) { write_remote_record(scratch, "remote.bin", state, now_ms); }

  BUTTONS keys(int control) {
    BUTTONS b{};
    b.Value = 0xDEADBEEF;
    get_keys(control, &b);
    return b;
  }

  scratch_dir scratch;
  core_host host;
  hosted_plugin plugin;
  ptr_InitiateControllers initiate = nullptr;
  ptr_GetKeys get_keys = nullptr;
  ptr_SDL_KeyDown key_down = nullptr;
  ptr_SDL_KeyUp key_up = nullptr;
  // Sets controller 1's mapping `name` to `value`.
  void map1(const char *name, const std::string &value) {
    ASSERT_TRUE(host.set_string("Input-SDL-Control1", name, value.c_str())) << name;
  }

  // Controller 1 with no mapping at all (the plugin wrote its keyboard
  // defaults at start-up).
  void unmap1() {
    for (const plugin_button &button : plugin_buttons) map1(button.name, "");
    for (const char *name : {"Mempak switch", "Rumblepak switch", "X Axis", "Y Axis"}) map1(name, "");
  }

  // Controller 1's word while `scancode` alone is held.
  std::uint32_t held(int scancode) {
    key_down(0, scancode);
    const std::uint32_t value = keys(0).Value;
    key_up(0, scancode);
    return value;
  }

  CONTROL controls[4] = {};
  std::string remote_path;
  std::string log;  // the stand-in's messages
};

TEST_F(InputStandin, ControllerOneFollowsTheClientStateBits) {
  struct row {
    const char *what;
    std::uint64_t state;
    BUTTONS expected;
  };
  auto with = [](auto set) {
    BUTTONS b{};
    set(b);
    return b;
  };
  const row rows[] = {
      {"nothing", 0, BUTTONS{}},
      {"d-pad right", 1u << 0, with([](BUTTONS &b) { b.R_DPAD = 1; })},
      {"d-pad left", 1u << 1, with([](BUTTONS &b) { b.L_DPAD = 1; })},
      {"d-pad up", 1u << 2, with([](BUTTONS &b) { b.U_DPAD = 1; })},
      {"d-pad down", 1u << 3, with([](BUTTONS &b) { b.D_DPAD = 1; })},
      {"start, z, b, a", 0xF0u, with([](BUTTONS &b) { b.START_BUTTON = b.Z_TRIG = b.B_BUTTON = b.A_BUTTON = 1; })},
      {"c right and c up", (1u << 8) | (1u << 10), with([](BUTTONS &b) { b.R_CBUTTON = b.U_CBUTTON = 1; })},
      {"c left and c down", (1u << 9) | (1u << 11), with([](BUTTONS &b) { b.L_CBUTTON = b.D_CBUTTON = 1; })},
      {"r and l", (1u << 12) | (1u << 13), with([](BUTTONS &b) { b.R_TRIG = b.L_TRIG = 1; })},
      {"stick right", 1u << 14, with([](BUTTONS &b) { b.X_AXIS = 80; })},
      {"stick left", 1u << 15, with([](BUTTONS &b) { b.X_AXIS = -80; })},
      {"stick up", 1u << 16, with([](BUTTONS &b) { b.Y_AXIS = 80; })},
      {"stick down", 1u << 17, with([](BUTTONS &b) { b.Y_AXIS = -80; })},
      {"stick right-up with a", (1u << 14) | (1u << 16) | (1u << 7),
       with([](BUTTONS &b) {
         b.X_AXIS = 80;
         b.Y_AXIS = 80;
         b.A_BUTTON = 1;
       })},
      {"opposite directions cancel", (1u << 14) | (1u << 15) | (1u << 17),
       with([](BUTTONS &b) { b.Y_AXIS = -80; })},
  };
  client_writes(0);
  run_session(scratch.path("remote.bin").c_str(), false);
  // A local key mapped to controller 1 is held all along.
  key_down(0, a_button_key(1));
  for (const row &r : rows) {
    client_writes(r.state);
    const BUTTONS got = keys(0);
    EXPECT_EQ(got.Value, r.expected.Value) << r.what;
    EXPECT_EQ(got.X_AXIS, r.expected.X_AXIS) << r.what;
    EXPECT_EQ(got.Y_AXIS, r.expected.Y_AXIS) << r.what;
  }
  // A stale or missing file is the neutral state, not the local keys.
  write_remote_record(scratch, "remote.bin", 1u << 7, now_ms - 751);
  EXPECT_EQ(keys(0).Value, 0u);
  std::filesystem::remove(scratch.path("remote.bin"));
  EXPECT_EQ(keys(0).Value, 0u);
}

TEST_F(InputStandin, WithoutLocalPortsNoLocalDeviceDrivesAnyPort) {
  client_writes(0);
  run_session(scratch.path("remote.bin").c_str(), false);
  for (int port = 1; port <= 4; ++port) {
    key_down(0, a_button_key(port));
  }
  for (int control = 0; control < 4; ++control) {
    EXPECT_EQ(keys(control).Value, 0u) << "controller " << control + 1;
    // The ports stay plugged: a Transfer Pak may sit on any of them.
    EXPECT_EQ(controls[control].Present, 1) << "controller " << control + 1;
  }
}

TEST_F(InputStandin, WithLocalPortsTheOtherPortsKeepTheirDevices) {
  client_writes(1u << 4);  // start
  run_session(scratch.path("remote.bin").c_str(), true);
  for (int port = 1; port <= 4; ++port) {
    key_down(0, a_button_key(port));
  }
  BUTTONS start{};
  start.START_BUTTON = 1;
  BUTTONS a{};
  a.A_BUTTON = 1;
  EXPECT_EQ(keys(0).Value, start.Value);
  for (int control = 1; control < 4; ++control) {
    EXPECT_EQ(keys(control).Value, a.Value) << "controller " << control + 1;
  }
}

TEST_F(InputStandin, WithoutRemoteInputEveryCallReachesThePlugin) {
  ptr_PluginGetVersion version = plugin.symbol<ptr_PluginGetVersion>("PluginGetVersion");
  m64p_plugin_type type = M64PLUGIN_NULL;
  const char *name = nullptr;
  ASSERT_EQ(version(&type, nullptr, nullptr, &name, nullptr), M64ERR_SUCCESS);
  EXPECT_EQ(type, M64PLUGIN_INPUT);
  EXPECT_STREQ(name, "Mupen64Plus SDL Input Plugin");

  // Local ports off does not matter without remote input.
  run_session(nullptr, false);
  BUTTONS a{};
  a.A_BUTTON = 1;
  for (int port = 1; port <= 4; ++port) {
    key_down(0, a_button_key(port));
    EXPECT_EQ(keys(port - 1).Value, a.Value) << "controller " << port;
    key_up(0, a_button_key(port));
    EXPECT_EQ(keys(port - 1).Value, 0u) << "controller " << port;
  }
}

TEST_F(InputStandin, TheClientIsControllerOneEvenWhenItsPortIsUnplugged) {
  ASSERT_TRUE(host.set_bool("Input-SDL-Control1", "plugged", false));
  run_session(nullptr, true);
  EXPECT_EQ(controls[0].Present, 0);
  client_writes(0);
  run_session(scratch.path("remote.bin").c_str(), false);
  EXPECT_EQ(controls[0].Present, 1);
}

// The wrapped plugin's own reading of "key(K)" for every key symbol K, found
// by holding each scancode in turn, is exactly what the stand-in's table
// inverts: a scancode has a key symbol there if and only if the plugin
// turns one into it.
TEST_F(InputStandin, KeySymbolsAreThoseThePluginTurnsIntoEachScancode) {
  std::map<int, std::set<int>> symbols_of;  // scancode -> key symbols the plugin reads as it
  unmap1();
  for (int first = 1; first <= last_keysym; first += plugin_button_count) {
    for (int i = 0; i < plugin_button_count; ++i) {
      map1(plugin_buttons[i].name, "key(" + std::to_string(first + i) + ")");
    }
    run_session(nullptr, true);
    for (int scancode = 1; scancode < SDL_NUM_SCANCODES; ++scancode) {
      const std::uint32_t value = held(scancode);
      for (int i = 0; i < plugin_button_count && first + i <= last_keysym; ++i) {
        if ((value & plugin_buttons[i].bit) != 0) symbols_of[scancode].insert(first + i);
      }
    }
  }
  int expressible = 0;
  for (int scancode = 1; scancode < SDL_NUM_SCANCODES; ++scancode) {
    const int keysym = standin_sdl1_keysym(scancode);
    const std::set<int> &read_as = symbols_of[scancode];
    const char *name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
    if (read_as.empty()) {
      EXPECT_EQ(keysym, 0) << "scancode " << scancode << " (" << name << ") has no key symbol in the plugin";
    } else {
      ++expressible;
      EXPECT_EQ(read_as.count(keysym), 1u)
          << "scancode " << scancode << " (" << name << "): the plugin reads it from key symbol " << *read_as.begin();
    }
  }
  EXPECT_GT(expressible, 0) << "the plugin read no key symbol at all";
}

// Every scancode with a key symbol, mapped as "scancode(S)" to one button,
// is held and released through the plugin; the runtime's text is back in
// the configuration afterwards.
TEST_F(InputStandin, EveryExpressibleScancodeDrivesItsButton) {
  std::vector<int> expressible;
  for (int scancode = 1; scancode < SDL_NUM_SCANCODES; ++scancode) {
    if (standin_sdl1_keysym(scancode) != 0) expressible.push_back(scancode);
  }
  unmap1();
  for (std::size_t first = 0; first < expressible.size(); first += plugin_button_count) {
    const std::size_t count = std::min<std::size_t>(plugin_button_count, expressible.size() - first);
    for (std::size_t i = 0; i < plugin_button_count; ++i) {
      map1(plugin_buttons[i].name, i < count ? "scancode(" + std::to_string(expressible[first + i]) + ")" : "");
    }
    run_session(nullptr, true);
    for (std::size_t i = 0; i < count; ++i) {
      const int scancode = expressible[first + i];
      const char *name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
      key_down(0, scancode);
      EXPECT_EQ(keys(0).Value, plugin_buttons[i].bit) << "scancode " << scancode << " (" << name << ")";
      key_up(0, scancode);
      EXPECT_EQ(keys(0).Value, 0u) << "scancode " << scancode << " (" << name << ") released";
      EXPECT_EQ(host.get_string("Input-SDL-Control1", plugin_buttons[i].name),
                "scancode(" + std::to_string(scancode) + ")");
    }
  }
}

// The stick's two-key mappings, beside joystick parts and directions of
// another kind (-1), and a key without a key symbol; each change of the
// word GetKeys gives is logged.
TEST_F(InputStandin, StickMappingsGiveTheirAxesAndEachChangeIsLogged) {
  const std::string x_axis = "scancode(4,7) button(1,2)";  // A left, D right
  const std::string y_axis = "scancode(82,-1) axis(1-,-1+)";  // Up up, no key down
  const std::string c_down = "scancode(52)";  // apostrophe: no key symbol
  unmap1();
  map1("X Axis", x_axis);
  map1("Y Axis", y_axis);
  map1("C Button D", c_down);
  run_session(nullptr, true);
  struct row {
    int scancode;
    std::int8_t x;
    std::int8_t y;
  };
  for (const row &r : {row{SDL_SCANCODE_A, -80, 0}, row{SDL_SCANCODE_D, 80, 0}, row{SDL_SCANCODE_UP, 0, 80},
                       row{SDL_SCANCODE_APOSTROPHE, 0, 0}, row{SDL_SCANCODE_DOWN, 0, 0}}) {
    log.clear();
    key_down(0, r.scancode);
    const BUTTONS down = keys(0);
    EXPECT_EQ(down.X_AXIS, r.x) << r.scancode;
    EXPECT_EQ(down.Y_AXIS, r.y) << r.scancode;
    EXPECT_EQ(down.Value & 0xFFFFu, 0u) << r.scancode;
    key_up(0, r.scancode);
    EXPECT_EQ(keys(0).Value, 0u) << r.scancode;
    char pressed[96];
    std::snprintf(pressed, sizeof pressed, "3: controller 1 keys 0x%08x\n3: controller 1 keys 0x00000000\n",
                  static_cast<unsigned>(down.Value));
    EXPECT_EQ(log, down.Value != 0 ? std::string(pressed) : std::string()) << r.scancode;
  }
  EXPECT_EQ(host.get_string("Input-SDL-Control1", "X Axis"), x_axis);
  EXPECT_EQ(host.get_string("Input-SDL-Control1", "Y Axis"), y_axis);
  EXPECT_EQ(host.get_string("Input-SDL-Control1", "C Button D"), c_down);
}

// A game controller's stick held off centre wobbles by a step or two from
// poll to poll: that is not logged; a real move, a button and the return to
// the centre are, once each.
TEST_F(InputStandin, AStickWobbleIsNotLoggedButMovesAndButtonsAre) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 1, 0);
  ASSERT_GE(device, 0) << SDL_GetError();
  SDL_Joystick *pad = SDL_JoystickOpen(device);
  ASSERT_NE(pad, nullptr) << SDL_GetError();
  unmap1();
  ASSERT_TRUE(host.set_int("Input-SDL-Control1", "device", device));
  map1("X Axis", "axis(0-,0+)");
  map1("Y Axis", "axis(1-,1+)");
  map1("A Button", "button(0)");
  map1("AnalogDeadzone", "4096,4096");
  map1("AnalogPeak", "32768,32768");
  run_session(nullptr, true);
  // The plugin scales (value - dead zone) * 80 / (peak - dead zone), rounding
  // down: this is the least value that gives `n64`.
  const auto raw = [](int n64) { return static_cast<Sint16>(4096 + (n64 * 28672 + 79) / 80); };
  const auto word = [](int x, bool a) {
    BUTTONS b{};
    b.X_AXIS = static_cast<signed char>(x);
    b.A_BUTTON = a ? 1 : 0;
    return b.Value;
  };
  const auto line = [](std::uint32_t value) {
    char text[48];
    std::snprintf(text, sizeof text, "3: controller 1 keys 0x%08x\n", static_cast<unsigned>(value));
    return std::string(text);
  };
  const auto poll = [&](int n64_x, bool a) {
    SDL_JoystickSetVirtualAxis(pad, 0, raw(n64_x));
    SDL_JoystickSetVirtualButton(pad, 0, a ? 1 : 0);
    return keys(0).Value;
  };
  log.clear();
  ASSERT_EQ(poll(40, false), word(40, false));
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 120; ++i) seen.insert(poll(40 + (i * 7 % 5) - 2, false));  // 38 to 42
  EXPECT_EQ(seen.size(), 5u) << "the stick did not wobble";
  EXPECT_EQ(poll(40, true), word(40, true));
  EXPECT_EQ(poll(40, false), word(40, false));
  EXPECT_EQ(poll(0, false), 0u);
  EXPECT_EQ(log, line(word(40, false)) + line(word(40, true)) + line(word(40, false)) + line(0));
  SDL_JoystickClose(pad);
  SDL_JoystickDetachVirtual(device);
}

// A mapping too long for the stand-in to read whole is left as it is: the
// runtime's text is never cut.
TEST_F(InputStandin, AMappingTooLongToReadWholeIsLeftWhole) {
  std::string long_mapping = "scancode(20)";
  while (long_mapping.size() < 400) long_mapping += " button(" + std::to_string(long_mapping.size() % 16) + ")";
  map1("A Button", long_mapping);
  map1("B Button", "scancode(5)");
  run_session(nullptr, true);
  EXPECT_EQ(host.get_string("Input-SDL-Control1", "A Button"), long_mapping);
  EXPECT_EQ(host.get_string("Input-SDL-Control1", "B Button"), "scancode(5)");
  BUTTONS b{};
  b.B_BUTTON = 1;
  EXPECT_EQ(held(SDL_SCANCODE_B), b.Value) << "the mappings after it were no longer translated";
}

TEST_F(InputStandin, AKeyWithoutKeySymbolIsReportedOnce) {
  map1("C Button D", "scancode(52)");
  map1("C Button U", "scancode(53)");
  run_session(nullptr, true);
  EXPECT_NE(log.find("2: controller 1 C Button D: scancode 52 has no SDL 1.2 key symbol"), std::string::npos) << log;
  EXPECT_NE(log.find("2: controller 1 C Button U: scancode 53 has no SDL 1.2 key symbol"), std::string::npos) << log;
  EXPECT_EQ(log.find("scancode 52", log.find("scancode 52") + 1), std::string::npos) << log;
}

// A section the plugin rewrites itself (automatic mode with the keyboard
// named: the plugin copies its own keyboard mappings in) keeps what the
// plugin wrote.
TEST_F(InputStandin, MappingsThePluginRewroteAreLeftToIt) {
  ASSERT_TRUE(host.set_int("Input-SDL-Control1", "mode", 1));
  map1("A Button", "scancode(20)");
  run_session(nullptr, true);
  const std::string now = host.get_string("Input-SDL-Control1", "A Button");
  EXPECT_NE(now, "scancode(20)");
  EXPECT_NE(now, "key(113)");
  EXPECT_EQ(now.rfind("key(", 0), 0u) << now;
}

}  // namespace
