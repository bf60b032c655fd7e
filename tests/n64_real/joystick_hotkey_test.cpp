// The product core's joystick hotkeys and "LocalFourPorts": a pad button
// bound to Stop stops a local run, and does nothing in a session whose
// controllers are driven from elsewhere (a remote input file). The pad is an
// SDL virtual joystick attached inside the runtime by a preloaded library.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "n64_runtime/hotkeys.h"
#include "n64_runtime/keymap.h"
#include "platform/clock.h"
#include "tests/n64_real/real_session_support.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"
#include "tests/transfer_pak/gb_fixture.h"

namespace {

constexpr unsigned start_limit_ms = 60000;
constexpr unsigned reaction_limit_ms = 30000;

struct pad_case {
  const char *name;
  bool remote_input;  // "LocalFourPorts" false
};

void PrintTo(const pad_case &c, std::ostream *out) { *out << c.name; }

class ProductCoreJoystickHotkeys : public ::testing::TestWithParam<pad_case> {
 protected:
  // Appends a script line for the preloaded library.
  void send(const std::string &line) {
    std::string script = gb_fixture::read(dir.path("joystick.script"));
    if (script == "<missing>") script.clear();
    gb_fixture::write(dir.path("joystick.script"), script + line + "\n");
  }
  // Waits for `text` in the library's log.
  bool logged(const std::string &text) {
    const std::uint64_t end = platform::ticks_ms() + reaction_limit_ms;
    while (platform::ticks_ms() < end) {
      if (gb_fixture::read(dir.path("joystick.log")).find(text) != std::string::npos) return true;
      platform::sleep_ms(20);
    }
    return false;
  }
  scratch_dir dir;
};

TEST_P(ProductCoreJoystickHotkeys, APadButtonStopsOnlyALocalRun) {
  TESSARIN_REQUIRE_PRODUCT_CORE();
  TESSARIN_REQUIRE_TEST_ROM(rom);
  const pad_case &c = GetParam();
  tessarin_n64_runtime_hotkeys hotkeys{};
  tessarin_n64_runtime_hotkeys_defaults(&hotkeys);
  hotkeys.hotkeys[0] = {tessarin_n64_runtime_binding_joy_button, 1, 0, 0};  // Stop: button 1 of pad 0
  char hotkey_text[640];
  tessarin_n64_runtime_hotkeys_format(&hotkeys, hotkey_text, sizeof hotkey_text);

  std::vector<std::string> args = real_session::arguments(dir, rom);
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--core") args[i + 1] = real_session::product_core();
  }
  args.insert(args.end(), {"--interactive", "--stop-request-file", dir.path("stop.request"), "--hotkeys", hotkey_text});
  if (c.remote_input) args.insert(args.end(), {"--remote-input-file", dir.path("controller.state")});
  std::vector<std::string> environment = real_session::environment();
  environment.insert(environment.end(),
                     {"LD_PRELOAD=" + test_env::library("n64_real_joystick_shim"),
                      "TESSARIN_TEST_JOYSTICK_SCRIPT=" + dir.path("joystick.script"),
                      "TESSARIN_TEST_JOYSTICK_LOG=" + dir.path("joystick.log"),
                      // The preloaded library comes before the sanitizer runtime.
                      "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"});
  background_program run(test_env::program("tessarin_n64_runtime_frontend"), args, environment);
  ASSERT_TRUE(run.wait_for_output("N64 Runtime STATE: emulator=2\n", start_limit_ms)) << run.out() << run.err();
  ASSERT_TRUE(logged("ok attach")) << gb_fixture::read(dir.path("joystick.log"));

  send("press 1");
  ASSERT_TRUE(logged("ok press 1")) << gb_fixture::read(dir.path("joystick.log"));
  if (c.remote_input) {
    // Thirty frames on, the core has long since filtered the button's events.
    ASSERT_TRUE(logged("pumped 30 after press 1")) << gb_fixture::read(dir.path("joystick.log")) << run.out();
    EXPECT_EQ(run.out().find("N64 Runtime STATE: emulator=1\n"), std::string::npos) << run.out();
    gb_fixture::write(dir.path("stop.request"), "S64STOP1\n");
  } else {
    EXPECT_TRUE(run.wait_for_output("N64 Runtime STATE: emulator=1\n", reaction_limit_ms)) << run.out();
  }
  const program_result result = run.finish(60000);
  ASSERT_TRUE(result.exited && result.exit_code == 0) << describe_run(result);
  EXPECT_EQ(result.out.find("stop request received") != std::string::npos, c.remote_input) << result.out;
}

const pad_case pad_cases[] = {{"LocalRun", false}, {"RemoteInput", true}};

INSTANTIATE_TEST_SUITE_P(Sessions, ProductCoreJoystickHotkeys, ::testing::ValuesIn(pad_cases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
