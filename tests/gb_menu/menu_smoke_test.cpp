// The menu program's report modes and its one-frame smoke run, as a child
// process in a scratch package root.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gb_runtime/key_config.h"
#include "gb_runtime/net_compat.h"
#include "platform/clock.h"
#include "tests/gb_menu/gb_menu_support.h"
#include "tests/support/run_program.h"

namespace {

using namespace gbmenu_test;
namespace fs = std::filesystem;

// Runs the menu program as a bounded child process with SDL's dummy video driver in a fresh
// workspace, and compares its standard output, standard error, exit code and settings file with
// expected text. report() rebuilds the whole --smoke-test report from the library's default
// bindings, so a change to the report's wording or to the defaults must be mirrored there. run()
// adds the driver settings and lets extra entries replace same-named entries from the workspace.
// limit_ms bounds each run at 60 seconds.
constexpr unsigned limit_ms = 60000;

std::string local_host() {
  char host[128];
  if (!tessarin_gb_runtime_detect_local_ipv4(host, sizeof host)) return "127.0.0.1";
  return host;
}

// Formats one default binding list through the library's own describe call, so the expected lines
// follow the library rather than hard-coded names.
std::string list_text(void (*fill)(std::int32_t[8])) {
  std::int32_t list[8];
  fill(list);
  char text[256];
  tessarin_gb_runtime_key_config_describe(list, text, sizeof text);
  return text;
}

// The key lines both reports end with, for the default bindings. Each name
// is copied at once: SDL reuses its name buffer.
std::string default_key_lines(unsigned scale) {
  const std::string turbo = tessarin_gb_runtime_key_config_key_name(tessarin_gb_runtime_key_config_turbo_hold_default());
  const std::string reset = tessarin_gb_runtime_key_config_key_name(tessarin_gb_runtime_key_config_reset_default());
  // The fast, screenshot and escape defaults are written out as text, while turbo and reset names
  // come from the library.
  return "  slot1 keys: " + list_text(tessarin_gb_runtime_key_config_slot1_default) + "\n" +
         "  slot2 keys: " + list_text(tessarin_gb_runtime_key_config_slot2_default) + "\n" +
         "  client keys: uses slot1 keys\n"
         "  fast key: F\n"
         "  screenshot key: P\n"
         "  escape key: Escape\n"
         "  turbo hold key: " +
         turbo + "\n" + "  reset key: " + reset + "\n" + "  display scale: " + std::to_string(scale) + " (0=auto)\n";
}

// roms is the number of cart candidates found, slot1 the chosen cart name, and scale the display
// scale, 0 meaning automatic.
std::string report(const std::string &config, unsigned roms, const std::string &slot1, unsigned scale = 0) {
  return "Brisel GBC menu smoke test\n"
         "  version: 1.1\n"
         "  key config file: " +
         config + "\n  rom candidates: " + std::to_string(roms) +
         "\n"
         "  save policy: server-authoritative session files\n"
         "  slot1 cart filename: " +
         slot1 +
         "\n"
         "  slot2 cart filename: \n"
         "  mode: SELF\n"
         "  host: " +
         local_host() +
         "\n"
         "  port: 25100\n"
         "  discover: automatic\n"
         "  client slot2 paths: on\n"
         "  speed: x1 (self only)\n"
         "  rtc offset minutes: +0 (self only)\n" +
         default_key_lines(scale);
}

program_result run(const workspace &space, const std::vector<std::string> &arguments,
                   const std::vector<std::string> &extra = {}) {
  std::vector<std::string> env = space.environment();
  env.emplace_back("SDL_VIDEODRIVER=dummy");
  env.emplace_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
  for (const std::string &entry : extra) {
    // The name keeps its '=' so that an entry for FOO= does not also remove FOOBAR=; every older
    // entry of that name is dropped before the new one is added.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string &old) { return old.rfind(name, 0) == 0; });
    env.push_back(entry);
  }
  // The package root comes from the environment, not the test's folder.
  return run_program_bounded(menu_program(), arguments, env, limit_ms);
}

TEST(GbMenuSmoke, Help) {
  workspace space;
  const program_result result = run(space, {"--help", "--smoke-test"});
  ASSERT_TRUE(result.exited) << describe_run(result);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "Usage: " + menu_program() +
                            " [--smoke-test] [--smoke-save-key-config] [--smoke-draw-ms N]\n"
                            "TESSARIN EMULATOR GB Runtime diagnostics menu. Gameplay starts through Tessarin Client.\n");
}

TEST(GbMenuSmoke, ReportWithoutRoms) {
  workspace space;
  program_result result = run(space, {"--smoke-test"});
  ASSERT_TRUE(result.exited) << describe_run(result);
  // Without carts the report is still printed in full, but the exit code is 1.
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, report("config/gb_runtime_keys.conf", 0, "slot1.gbc"));
  EXPECT_NE(result.err.find("menu state: initialized row=0(START) mode=SELF"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("status='NO ROMS FOUND IN ROMS/'"), std::string::npos) << result.err;
  // A report run writes no settings file.
  EXPECT_FALSE(fs::exists(space.config_path()));

  // No roms folder at all.
  fs::remove_all(space.path("roms"));
  result = run(space, {"--smoke-test"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, report("config/gb_runtime_keys.conf", 0, "slot1.gbc"));
}

TEST(GbMenuSmoke, ReportPicksTheSlot1Cart) {
  workspace space;
  // Only b.GB and a.gbc count as candidates, so the report says 2; a recent entry is used when it
  // names an existing file with a cart extension, even a hidden one, and otherwise the first
  // sorted candidate, a.gbc, is chosen.
  for (const char *name : {"b.GB", "a.gbc", ".hidden.gb", "notes.txt"}) space.add_file(std::string("roms/") + name);
  const struct {
    const char *config;
    const char *slot1;
    unsigned scale;
  } cases[] = {
      {"", "a.gbc", 0},
      {"recent_slot1_rom=b.GB\ndisplay_scale=4\n", "b.GB", 4},
      {"recent_slot1_rom=gone.gb\n", "a.gbc", 0},
      {"recent_slot1_rom=.hidden.gb\n", ".hidden.gb", 0},
      {"recent_slot1_rom=notes.txt\n", "a.gbc", 0},
  };
  for (const auto &c : cases) {
    space.write_config(c.config);
    const program_result result = run(space, {"--smoke-test"});
    ASSERT_TRUE(result.exited) << describe_run(result);
    EXPECT_EQ(result.exit_code, 0) << c.config;
    EXPECT_EQ(result.out, report("config/gb_runtime_keys.conf", 2, c.slot1, c.scale)) << c.config;
  }
}

TEST(GbMenuSmoke, ReportShowsLoadedBindingsAndOverriddenPath) {
  workspace space;
  space.add_file("roms/a.gb");
  // escape_key=nonsense is not a key name, so Escape stays; the path given through
  // GB_RUNTIME_KEY_CONFIG replaces the default one in the report.
  space.dir().write("keys.conf", "fast_key=F5\nslot2_keys=1,2,3,4,5,6,7,8\nescape_key=nonsense\n");
  const program_result result = run(space, {"--smoke-test"}, {"GB_RUNTIME_KEY_CONFIG=" + space.path("keys.conf")});
  ASSERT_EQ(result.exit_code, 0) << describe_run(result);
  EXPECT_NE(result.out.find("  key config file: " + space.path("keys.conf") + "\n"), std::string::npos);
  EXPECT_NE(result.out.find("  fast key: F5\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("  slot2 keys: 1,2,3,4,5,6,7,8\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("  escape key: Escape\n"), std::string::npos) << result.out;
}

TEST(GbMenuSmoke, SaveKeyConfig) {
  workspace space;
  space.add_file("roms/z.gb");
  // The save writes the default bindings plus the chosen recent cart, and scale 0 is written as
  // AUTO.
  program_result result = run(space, {"--smoke-save-key-config"});
  ASSERT_TRUE(result.exited) << describe_run(result);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "TESSARIN EMULATOR GB Runtime key config smoke save\n"
                        "  key config file: config/gb_runtime_keys.conf\n" +
                            default_key_lines(0));
  const std::string written = space.config();
  EXPECT_NE(written.find("recent_slot1_rom=z.gb"), std::string::npos) << written;
  EXPECT_NE(written.find("display_scale=AUTO"), std::string::npos) << written;

  // A folder whose parent is missing cannot be made.
  const std::string path = space.path("no/such/keys.conf");
  result = run(space, {"--smoke-save-key-config"}, {"GB_RUNTIME_KEY_CONFIG=" + path});
  ASSERT_TRUE(result.exited) << describe_run(result);
  // The failure goes to standard error with exit code 1, and the save report never reaches
  // standard output.
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("failed to write key config: " + path + "\n"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("smoke save"), std::string::npos);
}

TEST(GbMenuSmoke, OneFrameDrawRun) {
  workspace space;
  // Draws for 50 ms and leaves the loop by itself, printing no report and writing no settings
  // file.
  const program_result result = run(space, {"--smoke-draw-ms", "50"});
  ASSERT_TRUE(result.exited) << describe_run(result);
  EXPECT_EQ(result.exit_code, 0) << describe_run(result);
  EXPECT_NE(result.err.find("menu state: menu loop exited"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("menu exit: normal return without launching runtime\n"), std::string::npos);
  EXPECT_EQ(result.out.find("Brisel GBC menu smoke test"), std::string::npos);
  EXPECT_FALSE(fs::exists(space.config_path()));
}

// Without a usable N the normal menu runs until the window system quits it.
TEST(GbMenuSmoke, SmokeDrawWithoutNumberRunsTheMenu) {
  // Each list lacks a usable number: no value, zero, a non-number, or an unknown option instead.
  for (const std::vector<std::string> &arguments :
       std::vector<std::vector<std::string>>{{"--smoke-draw-ms"}, {"--smoke-draw-ms", "0"}, {"--smoke-draw-ms", "x"},
                                             {"--unknown"}}) {
    workspace space;
    std::vector<std::string> env = space.environment();
    env.emplace_back("SDL_VIDEODRIVER=dummy");
    env.emplace_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
    bool ran = false;
    // The callback waits up to 20 s for initialization and 700 ms more, records whether the loop
    // is still running, and only then stops the program.
    const program_result result =
        run_program_bounded(menu_program(), arguments, env, limit_ms, [&](background_program &program) {
          const std::uint64_t end = platform::ticks_ms() + 20000;
          while (platform::ticks_ms() < end && program.err().find("menu state: initialized") == std::string::npos)
            platform::sleep_ms(20);
          // Well past one frame and a smoke wait.
          platform::sleep_ms(700);
          ran = program.err().find("menu loop exited") == std::string::npos;
          program.terminate();
        });
    EXPECT_TRUE(ran) << arguments[0] << " " << (arguments.size() > 1 ? arguments[1] : "") << "\n"
                     << describe_run(result);
#ifndef _WIN32
    // On POSIX terminate sends SIGTERM, which SDL turns into SDL_QUIT, so the menu logs the quit
    // and returns 0.
    EXPECT_NE(result.err.find("menu event: SDL_QUIT received, exiting menu loop"), std::string::npos)
        << describe_run(result);
    EXPECT_EQ(result.exit_code, 0);
#endif
  }
#ifdef _WIN32
  // The dummy video driver has no window to ask to close, and Windows has no
  // SIGTERM: the run is ended with TerminateProcess, so SDL never turns it
  // into a quit request.
  GTEST_SKIP() << "the quit on SIGTERM has no Windows counterpart (TerminateProcess ends the menu outright); "
                  "only that the menu keeps running was checked";
#endif
}

}  // namespace
