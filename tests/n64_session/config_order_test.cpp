// What a session writes into the core's configuration, in order, read from
// the fake core's call log: the core and video parameters, the hotkey
// events, the runtime section, the four controller sections with and
// without key maps, and the Transfer Pak "plugin" parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/n64_session/session_harness.h"
#include "tests/transfer_pak/gb_fixture.h"

namespace session_test {
namespace {

const char *const hotkey_names[27] = {
    "Stop",          "Fullscreen",      "Save State",      "Load State",   "Increment Slot",
    "Reset",         "Speed Down",      "Speed Up",        "Screenshot",   "Pause",
    "Mute",          "Increase Volume", "Decrease Volume", "Fast Forward", "Speed Limiter Toggle",
    "Frame Advance", "Gameshark",       "Slot 0",          "Slot 1",       "Slot 2",
    "Slot 3",        "Slot 4",          "Slot 5",          "Slot 6",       "Slot 7",
    "Slot 8",        "Slot 9"};

// The configuration calls of the log up to (not including) `end_prefix`.
std::vector<std::string> configuration_until(const std::vector<std::string> &log, const std::string &end_prefix) {
  std::vector<std::string> selected;
  for (const std::string &line : calls_of(log, {"ConfigOpenSection", "ConfigSetParameter"})) {
    if (line.compare(0, end_prefix.size(), end_prefix) == 0) {
      break;
    }
    selected.push_back(line);
  }
  return selected;
}

// The configuration calls from the line starting with `begin_prefix` (its
// first occurrence after `skip` others) to the first call of another kind.
std::vector<std::string> configuration_from(const std::vector<std::string> &log, const std::string &begin_prefix,
                                            int skip = 0) {
  std::vector<std::string> selected;
  bool inside = false;
  for (const std::string &raw : log) {
    const std::string line = without_timing(raw);
    if (!inside && line.compare(0, begin_prefix.size(), begin_prefix) == 0) {
      inside = skip-- == 0;
    }
    if (!inside) {
      continue;
    }
    if (line.compare(0, 17, "ConfigOpenSection") != 0 && line.compare(0, 18, "ConfigSetParameter") != 0) {
      break;
    }
    selected.push_back(line);
  }
  return selected;
}

std::string p(const std::string &section, const std::string &rest) {
  return "ConfigSetParameter " + section + " " + rest;
}

struct hotkey_values {
  int scancode = 0;
  std::string joy;
};

std::vector<std::string> core_events(const hotkey_values (&values)[27]) {
  std::vector<std::string> lines = {"ConfigOpenSection CoreEvents"};
  for (int i = 0; i < 27; ++i) {
    const std::string name = hotkey_names[i];
    lines.push_back(p("CoreEvents", "Kbd Mapping " + name + " i:0"));
    lines.push_back(p("CoreEvents", "Kbd Scancode " + name + " i:" + std::to_string(values[i].scancode)));
    lines.push_back(p("CoreEvents", "Joy Mapping " + name + " s:" + values[i].joy));
  }
  return lines;
}

void expect_clean_run(const program_result &result) {
  ASSERT_TRUE(result.started);
  ASSERT_FALSE(result.timed_out) << describe_run(result);
  EXPECT_EQ(result.exit_code, 0) << describe_run(result);
  EXPECT_EQ(result.err, "");
}

TEST(SessionConfiguration, CoreParametersAndDefaultHotkeysInTableOrder) {
  session_setup setup;
  setup.extra_arguments = {"--pure-interpreter", "--width", "800", "--height", "600"};
  const program_result result = setup.run();
  expect_clean_run(result);
  std::vector<std::string> expected = {
      "ConfigOpenSection Core",
      "ConfigOpenSection Video-General",
      p("Core", "OnScreenDisplay b:0"),
      p("Core", "Tessarin Screenshot Mode s:local_n64"),
      p("Core", "Tessarin Screenshot Role s:local"),
      p("Core", "EnableDebugger b:0"),
      p("Core", "R4300Emulator i:0"),
      p("Core", "ScreenshotPath s:" + setup.screenshot_dir),
      p("Core", "SaveSRAMPath s:" + setup.save_dir),
      p("Core", "SaveStatePath s:" + setup.save_dir),
      p("Core", "SaveFilenameOverride s:game"),
      p("Video-General", "Fullscreen b:0"),
      p("Video-General", "ScreenWidth i:800"),
      p("Video-General", "ScreenHeight i:600"),
  };
  const hotkey_values unassigned[27] = {};
  for (const std::string &line : core_events(unassigned)) {
    expected.push_back(line);
  }
  EXPECT_EQ(configuration_until(setup.log(), "ConfigOpenSection TessarinRuntime"), expected);
  EXPECT_NE(result.out.find("N64 Runtime: using Pure Interpreter for homebrew compatibility"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("N64 Runtime: emulator operation keys configured (UNDEFINED by default)\n"),
            std::string::npos)
      << result.out;
  // The session save folder is made for the core.
  EXPECT_TRUE(gb_fixture::exists(setup.save_dir));
  // The core was started with the folders and its debug context.
  EXPECT_EQ(calls_of(setup.log(), {"CoreStartup"}),
            std::vector<std::string>{"CoreStartup 0x20001 " + setup.config_dir + " " + setup.data_dir + " Core"});
}

TEST(SessionConfiguration, CustomHotkeysAndTheRemoteScreenshotKey) {
  // Stop on Escape (41), Speed Up on F12 (69), Screenshot on button 3 of
  // joystick 0, Pause on axis 2 of joystick 1 pushed negative, Fast Forward
  // on hat 0 of joystick 0 pushed left, Slot 9 on key 30.
  std::string spec;
  const char *entries[27];
  for (const char *&entry : entries) {
    entry = "0:0:0:-1";
  }
  entries[0] = "1:41:0:-1";
  entries[7] = "1:69:0:-1";
  entries[8] = "2:3:0:0";
  entries[9] = "3:2:-1:1";
  entries[13] = "4:0:8:0";
  entries[26] = "1:30:0:-1";
  for (int i = 0; i < 27; ++i) {
    spec += (i == 0 ? "" : ",") + std::string(entries[i]);
  }
  hotkey_values values[27] = {};
  values[0].scancode = 41;
  values[7].scancode = 69;
  values[8].joy = "J0B3";
  values[9].joy = "J1A2-";
  values[13].joy = "J0H0V8";
  values[26].scancode = 30;

  for (const bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "with the remote media channel" : "local");
    session_setup setup;
    if (remote) {
      ASSERT_TRUE(use_memory_mode(setup, setup.scratch.path("media.ipc")));
    }
    setup.extra_arguments.insert(setup.extra_arguments.end(), {"--hotkeys", spec});
    const program_result result = setup.run();
    expect_clean_run(result);
    hotkey_values expected_values[27];
    for (int i = 0; i < 27; ++i) {
      expected_values[i] = values[i];
    }
    // The client takes remote screenshots itself: no joystick may trigger
    // the core's own.
    if (remote) {
      expected_values[8].joy = "";
    }
    EXPECT_EQ(configuration_from(setup.log(), "ConfigOpenSection CoreEvents"), core_events(expected_values));
    EXPECT_NE(result.out.find("N64 Runtime: emulator operation keys configured (CUSTOM by default)\n"),
              std::string::npos)
        << result.out;
    const std::string mode = remote ? "n64_room" : "local_n64";
    const std::string role = remote ? "host" : "local";
    const std::vector<std::string> log = setup.log();
    EXPECT_GE(find_line(log, p("Core", "Tessarin Screenshot Mode s:" + mode)), 0);
    EXPECT_GE(find_line(log, p("Core", "Tessarin Screenshot Role s:" + role)), 0);
  }
}

std::vector<std::string> port_values(int port, int mode, int device, const std::string &name) {
  const std::string section = "Input-SDL-Control" + std::to_string(port);
  return {"ConfigOpenSection " + section, p(section, "mode i:" + std::to_string(mode)),
          p(section, "device i:" + std::to_string(device)), p(section, "name s:" + name), p(section, "plugged b:1")};
}

TEST(SessionConfiguration, ControllerSectionsWithAndWithoutKeyMaps) {
  // Port 3: a joystick map on device 0 mixing buttons, a hat, a key and
  // axes; port 4: the default keyboard map (device -1).
  const std::string joystick_map =
      "0|2:0:0,2:1:0,4:0:1,2:3:0,1:40:0,3:2:1,2:6:0,2:7:0,2:8:0,2:9:0,2:10:0,2:11:0,2:12:0,2:13:0,"
      "3:0:1,3:0:-1,3:1:-1,3:1:1";
  const std::string keyboard_map =
      "-1|1:7:0,1:4:0,1:26:0,1:22:0,1:40:0,1:29:0,1:224:0,1:225:0,1:15:0,1:13:0,1:12:0,1:14:0,1:6:0,1:27:0,"
      "1:79:0,1:80:0,1:82:0,1:81:0";
  session_setup setup;
  setup.extra_arguments = {"--controller2",     "keyboard",   "--controller3",     "auto",
                           "--controller-map3", joystick_map, "--controller-map4", keyboard_map};
  const program_result result = setup.run();
  expect_clean_run(result);

  std::vector<std::string> expected = {"ConfigOpenSection TessarinRuntime", p("TessarinRuntime", "LocalFourPorts b:1")};
  const auto add = [&expected](const std::vector<std::string> &lines) {
    expected.insert(expected.end(), lines.begin(), lines.end());
  };
  add(port_values(1, 2, -1, ""));
  add(port_values(2, 1, -1, "Keyboard"));
  add(port_values(3, 0, 0, "N64 Runtime Custom Controller"));
  const char *const buttons[14] = {"DPad R",     "DPad L",     "DPad U",   "DPad D",     "Start",
                                   "Z Trig",     "B Button",   "A Button", "C Button R", "C Button L",
                                   "C Button U", "C Button D", "R Trig",   "L Trig"};
  const char *const port3[14] = {"button(0)",  "button(1)",  "hat(0 UP)",  "button(3)", "scancode(40)",
                                 "axis(2+)",   "button(6)",  "button(7)",  "button(8)", "button(9)",
                                 "button(10)", "button(11)", "button(12)", "button(13)"};
  for (int i = 0; i < 14; ++i) {
    expected.push_back(p("Input-SDL-Control3", std::string(buttons[i]) + " s:" + port3[i]));
  }
  expected.push_back(p("Input-SDL-Control3", "X Axis s:axis(0-,0+)"));
  expected.push_back(p("Input-SDL-Control3", "Y Axis s:axis(1-,1+)"));
  add(port_values(4, 0, -1, "Keyboard"));
  const int port4[14] = {7, 4, 26, 22, 40, 29, 224, 225, 15, 13, 12, 14, 6, 27};
  for (int i = 0; i < 14; ++i) {
    expected.push_back(
        p("Input-SDL-Control4", std::string(buttons[i]) + " s:scancode(" + std::to_string(port4[i]) + ")"));
  }
  expected.push_back(p("Input-SDL-Control4", "X Axis s:scancode(80,79)"));
  expected.push_back(p("Input-SDL-Control4", "Y Axis s:scancode(82,81)"));

  EXPECT_EQ(configuration_from(setup.log(), "ConfigOpenSection TessarinRuntime"), expected);
  EXPECT_NE(result.out.find("N64 Runtime: controller 1 profile AUTO\n"
                            "N64 Runtime: controller 2 profile KEYBOARD\n"
                            "N64 Runtime: controller 3 profile CUSTOM\n"
                            "N64 Runtime: controller 4 profile CUSTOM\n"),
            std::string::npos)
      << result.out;
}

TEST(SessionConfiguration, LocalPortsFollowTheRemoteInputFile) {
  for (const bool remote_input : {false, true}) {
    session_setup setup;
    if (remote_input) {
      setup.extra_arguments = {"--remote-input-file", setup.scratch.path("input.state")};
    }
    const program_result result = setup.run();
    expect_clean_run(result);
    EXPECT_EQ(
        calls_of(setup.log(), {"ConfigSetParameter TessarinRuntime"}),
        std::vector<std::string>{p("TessarinRuntime", std::string("LocalFourPorts b:") + (remote_input ? "0" : "1"))});
  }
}

// The whole start-up and teardown, one line per step.
std::vector<std::string> skeleton(const std::vector<std::string> &log) {
  std::vector<std::string> lines =
      calls_of(log, {"PluginGetVersion", "CoreGetAPIVersions", "CoreStartup", "ConfigOpenSection", "CoreDoCommand",
                     "Video", "Audio", "Input", "RSP", "CoreAttachPlugin", "CoreDetachPlugin", "ConfigSaveFile",
                     "CoreShutdown", "TessarinSetTransferPakMemory"});
  // Frame read-backs depend on timing; they are not steps.
  std::erase_if(lines, [](const std::string &line) { return line.compare(0, 17, "Video ReadScreen2") == 0; });
  return lines;
}

std::vector<std::string> expected_skeleton(const session_setup &setup, const std::vector<std::string> &transfer_pak,
                                           const std::vector<std::string> &port_plugins) {
  std::vector<std::string> lines = {
      "PluginGetVersion",
      "CoreGetAPIVersions",
      "CoreStartup 0x20001 " + setup.config_dir + " " + setup.data_dir + " Core",
      "ConfigOpenSection Core",
      "ConfigOpenSection Video-General",
      "ConfigOpenSection CoreEvents",
  };
  lines.insert(lines.end(), transfer_pak.begin(), transfer_pak.end());
  for (const char *line :
       {"CoreDoCommand 1 8192 80371240", "Video PluginGetVersion", "Video PluginStartup Video core=ok",
        "Audio PluginGetVersion", "Audio PluginStartup Audio core=ok", "Input PluginGetVersion",
        "Input PluginStartup Input core=ok", "RSP PluginGetVersion", "RSP PluginStartup RSP core=ok",
        "ConfigOpenSection TessarinRuntime", "ConfigOpenSection Input-SDL-Control1",
        "ConfigOpenSection Input-SDL-Control2", "ConfigOpenSection Input-SDL-Control3",
        "ConfigOpenSection Input-SDL-Control4"}) {
    lines.push_back(line);
  }
  lines.insert(lines.end(), port_plugins.begin(), port_plugins.end());
  for (const char *line :
       {"CoreAttachPlugin 2 set", "CoreAttachPlugin 3 set", "CoreAttachPlugin 4 set", "CoreAttachPlugin 1 set",
        "CoreDoCommand 15",       "CoreDoCommand 21 48",    "CoreDoCommand 5",        "CoreDoCommand 16",
        "CoreDoCommand 6",        "CoreDetachPlugin 1",     "CoreDetachPlugin 4",     "CoreDetachPlugin 3",
        "CoreDetachPlugin 2",     "RSP PluginShutdown",     "Input PluginShutdown",   "Audio PluginShutdown",
        "Video PluginShutdown",   "CoreDoCommand 2",        "ConfigSaveFile",         "CoreShutdown"}) {
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> transfer_pak_ports(const int (&values)[4]) {
  std::vector<std::string> lines;
  for (int port = 1; port <= 4; ++port) {
    const std::string section = "Input-SDL-Control" + std::to_string(port);
    lines.push_back("ConfigOpenSection " + section);
    lines.push_back(p(section, "plugin i:" + std::to_string(values[port - 1])));
  }
  return lines;
}

TEST(SessionConfiguration, WholeRunWithoutTransferPak) {
  session_setup setup;
  const program_result result = setup.run();
  expect_clean_run(result);
  const std::vector<std::string> log = setup.log();
  EXPECT_EQ(skeleton(log), expected_skeleton(setup, {}, {}));
  EXPECT_TRUE(
      calls_of(log, {"ConfigSetParameter Input-SDL-Control1 plugin", "ConfigSetParameter Input-SDL-Control2 plugin",
                     "ConfigSetParameter Input-SDL-Control3 plugin", "ConfigSetParameter Input-SDL-Control4 plugin"})
          .empty());
  // The media loader hands the core no cart and no 64DD media.
  for (int port = 0; port < 4; ++port) {
    EXPECT_GE(find_line(log, "MediaLoader " + std::to_string(port) + " rom=(none) ram=(none)"), 0)
        << testing::PrintToString(log);
  }
}

TEST(SessionConfiguration, TransferPakPortsInFileMode) {
  session_setup setup;
  const std::string storage = make_file_storage(setup);
  setup.extra_arguments = {"--transfer-storage", storage};
  const program_result result = setup.run();
  expect_clean_run(result);
  const std::vector<std::string> log = setup.log();
  // Slots 1 and 2 hold carts with saves; slot 3 is empty, slot 4 has no save.
  const int plugins[4] = {4, 4, 2, 2};
  const std::vector<std::string> ports = transfer_pak_ports(plugins);
  EXPECT_EQ(skeleton(log), expected_skeleton(setup, {}, calls_of(ports, {"ConfigOpenSection"})));
  EXPECT_EQ(configuration_from(log, "ConfigOpenSection Input-SDL-Control1", 1), ports);
  // The core gets the staged RAM image of slot 1 and slot 2's own save.
  EXPECT_GE(find_line(log, "MediaLoader 0 rom=" + storage + "/slot1.gbc ram=" + storage + "/slot1.sav.mupen"), 0)
      << testing::PrintToString(log);
  EXPECT_GE(find_line(log, "MediaLoader 1 rom=" + storage + "/slot2.gbc ram=" + storage + "/slot2.sav"), 0);
  EXPECT_GE(find_line(log, "MediaLoader 2 rom=(none) ram=(none)"), 0);
  EXPECT_GE(find_line(log, "MediaLoader 3 rom=(none) ram=(none)"), 0);
}

TEST(SessionConfiguration, TransferPakPortsInMemoryMode) {
  session_setup setup;
  ASSERT_TRUE(use_memory_mode(setup, setup.scratch.path("media.ipc")));
  const program_result result = setup.run();
  expect_clean_run(result);
  const std::vector<std::string> log = setup.log();
  const int plugins[4] = {4, 4, 2, 2};
  const std::vector<std::string> ports = transfer_pak_ports(plugins);
  EXPECT_EQ(skeleton(log),
            expected_skeleton(setup, {"TessarinSetTransferPakMemory 1 2 slot1=8192/rtc0 slot2=8192/rtc0"},
                              calls_of(ports, {"ConfigOpenSection"})));
  EXPECT_EQ(configuration_from(log, "ConfigOpenSection Input-SDL-Control1", 1), ports);
  EXPECT_NE(result.out.find("N64 Runtime: Transfer Pak memory ready ports=2 no_save=1\n"), std::string::npos)
      << result.out;
  const std::string storage = setup.scratch.path("memory_storage");
  EXPECT_GE(find_line(log, "MediaLoader 0 rom=" + storage + "/slot1.gbc ram="), 0) << testing::PrintToString(log);
  EXPECT_GE(find_line(log, "MediaLoader 1 rom=" + storage + "/slot2.gbc ram="), 0);
  // The received saves themselves are what the core reads, before and
  // after the run.
  for (int slot = 1; slot <= 2; ++slot) {
    unsigned sum = 0;
    for (const char byte : gb_fixture::pattern(8192, slot == 1 ? 21 : 22)) {
      sum += static_cast<unsigned char>(byte);
    }
    const std::string line = "TransferPakMemory slot" + std::to_string(slot) + " sum=" + std::to_string(sum);
    const long first = find_line(log, line);
    EXPECT_GE(first, 0) << line << "\n" << testing::PrintToString(log);
    EXPECT_GE(find_line(log, line, static_cast<std::size_t>(first + 1)), 0) << line;
  }
}

}  // namespace
}  // namespace session_test
