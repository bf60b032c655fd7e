// The runtime on the real Mupen64Plus core and plugins (Debian's on Linux,
// the Windows build under Wine) with the Mupen64Plus test ROM, under the
// virtual X server: smoke runs, interactive runs ended from outside, the
// Transfer Pak file mode and start-up failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "n64_runtime/keymap.h"
#include "tests/n64_real/real_session_support.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"
#include "tests/transfer_pak/gb_fixture.h"

namespace {

namespace fs = std::filesystem;
using real_session::arguments;
using real_session::cfg_value;
using real_session::environment;

std::string frontend() { return test_env::program("tessarin_n64_runtime_frontend"); }

std::string quoted(const std::string &text) { return "\"" + text + "\""; }

TEST(RealSession, SmokeRunTakesScreenshotAndSavesConfiguration) {
  TESSARIN_REQUIRE_REAL_CORE();
  TESSARIN_REQUIRE_TEST_ROM(rom);
  scratch_dir dir;
  tessarin_n64_runtime_keymap map{};
  tessarin_n64_runtime_keymap_defaults(&map);
  map.bindings[7] = {tessarin_n64_runtime_binding_joy_button, 3, 0};  // A on a joystick button
  map.device = 0;
  char spec[256];
  tessarin_n64_runtime_keymap_format(&map, spec, sizeof(spec));

  std::vector<std::string> args = arguments(dir, rom);
  args.insert(args.end(), {"--frame", "120", "--controller-map1", spec, "--controller2", "keyboard"});
  const program_result run = run_program_bounded(frontend(), args, environment(), real_session::run_limit_ms);
  ASSERT_TRUE(run.exited && run.exit_code == 0) << describe_run(run);
  EXPECT_NE(run.out.find("N64 Runtime STATUS: requested screenshot at frame 120\n"), std::string::npos);
  EXPECT_NE(run.out.find("N64 Runtime: execution complete at frame 12"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("N64 Runtime: controller 1 profile CUSTOM\n"), std::string::npos);
  EXPECT_NE(run.out.find("N64 Runtime: controller 2 profile KEYBOARD\n"), std::string::npos);

  // The screenshot is a real picture, read by an independent decoder.
  const std::vector<std::string> shots = real_session::list_dir(dir.path("screenshots"));
  ASSERT_EQ(shots.size(), 1u) << run.out;
  int width = 0;
  int height = 0;
  long colours = 0;
  ASSERT_TRUE(real_session::image_stats(dir.path("screenshots") + "/" + shots[0], &width, &height, &colours));
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_GT(colours, 1) << "the screenshot is one colour";

  // The configuration the core saved holds what the runtime wrote.
  const std::string cfg = read_text_file(dir.path("config") + "/mupen64plus.cfg");
  ASSERT_FALSE(cfg.empty());
  EXPECT_EQ(cfg_value(cfg, "Core", "ScreenshotPath"), quoted(dir.path("screenshots")));
  EXPECT_EQ(cfg_value(cfg, "Core", "SaveSRAMPath"), quoted(dir.path("saves")));
  EXPECT_EQ(cfg_value(cfg, "Core", "SaveFilenameOverride"), quoted("m64p_test_rom"));
  EXPECT_EQ(cfg_value(cfg, "Core", "R4300Emulator"), "1");
  EXPECT_EQ(cfg_value(cfg, "CoreEvents", "Kbd Mapping Stop"), "0");
  EXPECT_EQ(cfg_value(cfg, "CoreEvents", "Joy Mapping Screenshot"), quoted(""));
  EXPECT_EQ(cfg_value(cfg, "TessarinRuntime", "LocalFourPorts"), "True");
  EXPECT_EQ(cfg_value(cfg, "Input-SDL-Control1", "mode"), "0");
  EXPECT_EQ(cfg_value(cfg, "Input-SDL-Control1", "device"), "0");
  EXPECT_EQ(cfg_value(cfg, "Input-SDL-Control1", "name"), quoted("N64 Runtime Custom Controller"));
  for (int i = 0; i < tessarin_n64_runtime_mupen_button_count; ++i) {
    char mapping[128];
    tessarin_n64_runtime_keymap_mupen_button(&map.bindings[i], mapping, sizeof(mapping));
    EXPECT_EQ(cfg_value(cfg, "Input-SDL-Control1", tessarin_n64_runtime_mupen_button_names[i]), quoted(mapping))
        << tessarin_n64_runtime_mupen_button_names[i];
  }
  char axis[128];
  tessarin_n64_runtime_keymap_mupen_axis(&map.bindings[tessarin_n64_runtime_keymap_analog_left],
                                         &map.bindings[tessarin_n64_runtime_keymap_analog_right], axis, sizeof(axis));
  EXPECT_EQ(cfg_value(cfg, "Input-SDL-Control1", "X Axis"), quoted(axis));
  EXPECT_EQ(cfg_value(cfg, "Input-SDL-Control2", "mode"), "1");
  EXPECT_EQ(cfg_value(cfg, "Input-SDL-Control2", "name"), quoted("Keyboard"));
  for (const char *section : {"Input-SDL-Control3", "Input-SDL-Control4"}) {
    EXPECT_EQ(cfg_value(cfg, section, "mode"), "2") << section;
    EXPECT_EQ(cfg_value(cfg, section, "plugged"), "True") << section;
  }
}

// An interactive run that something outside ends: the stop-request file or
// SIGTERM (Linux: Windows has no polite request). Both end the run cleanly
// with 0 after some frames. The session folder has a non-ASCII name: every
// path the core and the runtime take is in it.
enum class ending { stop_file, sigterm };

class RealInteractiveRun : public ::testing::TestWithParam<ending> {};

TEST_P(RealInteractiveRun, EndsCleanly) {
  TESSARIN_REQUIRE_REAL_CORE();
  TESSARIN_REQUIRE_TEST_ROM(rom);
  scratch_dir dir;
  const std::string session = dir.path("Sitzung Ωμέγα 会话");
  fs::create_directories(utf8_path(session));
  const std::string stop_file = session + "/stop.request";
  std::vector<std::string> args = arguments(session, rom);
  args.insert(args.end(), {"--interactive", "--stop-request-file", stop_file});
  background_program run(frontend(), args, environment());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for_output("N64 Runtime STATE: emulator=2\n", 60000)) << run.out() << run.err();
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));  // let frames pass
  if (GetParam() == ending::stop_file) {
    // A wrong file first: it must not end the run.
    gb_fixture::write(stop_file, "S64STOP1\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(run.out().find("stop request received"), std::string::npos);
    gb_fixture::write(stop_file, "S64STOP1\n");
  } else {
    ASSERT_TRUE(run.terminate());
  }
  const program_result result = run.finish(60000);
  ASSERT_TRUE(result.exited && result.exit_code == 0) << describe_run(result);
  EXPECT_NE(result.out.find("N64 Runtime: stop-request monitor active at " + stop_file + "\n"), std::string::npos);
  if (GetParam() == ending::stop_file) {
    EXPECT_NE(result.out.find("N64 Runtime: session stop request received\n"), std::string::npos);
    EXPECT_NE(result.out.find("N64 Runtime: session stop dispatched to Core\n"), std::string::npos);
  }
  const std::size_t complete = result.out.find("N64 Runtime: execution complete at frame ");
  ASSERT_NE(complete, std::string::npos) << result.out;
  EXPECT_GT(std::stoul(result.out.substr(complete + 41)), 0u) << "no frame ran";
  EXPECT_NE(result.out.find("N64 Runtime STATE: emulator=1\n"), std::string::npos);
  // The core saved its configuration inside the session folder.
  EXPECT_NE(read_text_file(session + "/config/mupen64plus.cfg").find("[Core]"), std::string::npos);
}

#ifdef _WIN32
const ending endings[] = {ending::stop_file};
#else
const ending endings[] = {ending::stop_file, ending::sigterm};
#endif

INSTANTIATE_TEST_SUITE_P(Endings, RealInteractiveRun, ::testing::ValuesIn(endings),
                         [](const auto &param_info) { return param_info.param == ending::stop_file ? "StopFile" : "Sigterm"; });

// Transfer Pak file mode: an MBC3 cart with a clock whose save is staged as
// a RAM image and a trailer during the run and merged back after it, in a
// storage folder with a non-ASCII name; on the stock core and on the
// product core.
class RealTransferPakFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    storage = dir.path("Speicher ストレージ");
    fs::create_directories(utf8_path(storage));
    gb_fixture::write(storage + "/slot1.gbc", gb_fixture::rom(0x10, 0x03));
    save = gb_fixture::pattern(0x8000, 5) + gb_fixture::valid_trailer();
    gb_fixture::write(storage + "/slot1.sav", save);
  }
  scratch_dir dir;
  std::string storage;
  std::string save;
};

// The parameter: the product core (else the stock core).
class RealTransferPakFilesOnCore : public RealTransferPakFiles, public ::testing::WithParamInterface<bool> {};

TEST_P(RealTransferPakFilesOnCore, StagesDuringTheRunAndMergesAfter) {
  const bool product = GetParam();
  if (product) {
    TESSARIN_REQUIRE_PRODUCT_CORE();
  } else {
    TESSARIN_REQUIRE_REAL_CORE();
  }
  TESSARIN_REQUIRE_TEST_ROM(rom);
  const std::string stop_file = dir.path("stop.request");
  std::vector<std::string> args = arguments(dir, rom);
  for (std::size_t i = 0; product && i + 1 < args.size(); ++i) {
    if (args[i] == "--core") args[i + 1] = real_session::product_core();
  }
  args.insert(args.end(), {"--interactive", "--stop-request-file", stop_file, "--transfer-storage", storage});
  background_program run(frontend(), args, environment());
  ASSERT_TRUE(run.wait_for_output("N64 Runtime STATE: emulator=2\n", 60000)) << run.out() << run.err();
  EXPECT_EQ(real_session::list_dir(storage),
            (std::vector<std::string>{"slot1.gbc", "slot1.sav", "slot1.sav.mupen", "slot1.sav.mupen.rtc"}));
  EXPECT_EQ(gb_fixture::read(storage + "/slot1.sav.mupen"), save.substr(0, 0x8000));
  gb_fixture::write(stop_file, "S64STOP1\n");
  const program_result result = run.finish(60000);
  ASSERT_TRUE(result.exited && result.exit_code == 0) << describe_run(result);

  EXPECT_EQ(real_session::list_dir(storage), (std::vector<std::string>{"slot1.gbc", "slot1.sav"}));
  // The test ROM never touches the Transfer Pak: the merged save is the old one.
  EXPECT_EQ(gb_fixture::read(storage + "/slot1.sav"), save);
  const std::string cfg = read_text_file(dir.path("config") + "/mupen64plus.cfg");
  EXPECT_NE(cfg.find("[Input-SDL-Control1]"), std::string::npos);
  // The test ROM is not listed as a Transfer Pak game: the product core
  // plugs the Transfer Pak in and reads the staged image; the stock core
  // plugs nothing in, and the runtime says so once.
  EXPECT_EQ(result.out.find("Core INFO: Game controller 0 (Standard controller) has a Transfer pak plugged in") !=
                std::string::npos,
            product)
      << result.out;
  EXPECT_EQ(result.out.find("Core INFO: GB Loader RAM: " + storage + "/slot1.sav.mupen - 32768") != std::string::npos,
            product)
      << result.out;
  const std::string unplugged = "N64 Runtime: controller 1 was given a Game Boy cart, but the core plugged nothing";
  EXPECT_EQ(result.err.find(unplugged) != std::string::npos, !product) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Cores, RealTransferPakFilesOnCore, ::testing::Bool(),
                         [](const auto &param_info) { return param_info.param ? "ProductCore" : "StockCore"; });

TEST_F(RealTransferPakFiles, FailedRunLeavesTheSaveAlone) {
  TESSARIN_REQUIRE_REAL_CORE();
  TESSARIN_REQUIRE_TEST_ROM(rom);
  std::vector<std::string> args = arguments(dir, rom);
  // Staging happens before the plugins; the bad key map fails after it.
  args.insert(args.end(), {"--frame", "5", "--transfer-storage", storage, "--controller-map2", "-1|1:4:0"});
  const program_result run = run_program_bounded(frontend(), args, environment(), real_session::run_limit_ms);
  ASSERT_TRUE(run.exited && run.exit_code == 8) << describe_run(run);
  EXPECT_EQ(real_session::list_dir(storage), (std::vector<std::string>{"slot1.gbc", "slot1.sav"}));
  EXPECT_EQ(gb_fixture::read(storage + "/slot1.sav"), save);
  EXPECT_EQ(gb_fixture::read(storage + "/slot1.gbc"), gb_fixture::rom(0x10, 0x03));
}

// Start-up failures of the real core and plugins: the exit code and the
// message, after a teardown that leaves no sanitizer report.
struct failure_case {
  const char *name;
  int exit_code;
  std::string message;  // "%S" stands for the scratch folder
  std::vector<std::string> (*adjust)(std::vector<std::string> args, const scratch_dir &dir);
};

void replace_value(std::vector<std::string> &args, const std::string &option, const std::string &value) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == option) args[i + 1] = value;
  }
}

const failure_case failure_cases[] = {
    {"MissingCore", 2, "N64 Runtime: failed to load core %S/no_such_core.so: ",
     [](std::vector<std::string> args, const scratch_dir &dir) {
       replace_value(args, "--core", dir.path("no_such_core.so"));
       return args;
     }},
    // An audio plugin has no frame read-back, which is checked first.
    {"AudioPluginInVideoSlot", 7, "N64 Runtime: video plugin cannot capture remote frames\n",
     [](std::vector<std::string> args, const scratch_dir &) {
       replace_value(args, "--video", real_session::audio_sdl);
       return args;
     }},
    {"EmptyRom", 5, "N64 Runtime: invalid ROM size for %S/empty.z64\n",
     [](std::vector<std::string> args, const scratch_dir &dir) {
       replace_value(args, "--rom", dir.write("empty.z64", ""));
       return args;
     }},
    {"InvalidControllerMap", 8, "N64 Runtime: invalid controller 3 key map\n",
     [](std::vector<std::string> args, const scratch_dir &) {
       args.insert(args.end(), {"--controller-map3", "0|1:4:0"});
       return args;
     }},
};

class RealStartupFailure : public ::testing::TestWithParam<failure_case> {};

TEST_P(RealStartupFailure, ExitsWithItsCodeAfterTeardown) {
  TESSARIN_REQUIRE_REAL_CORE();
  TESSARIN_REQUIRE_TEST_ROM(rom);
  scratch_dir dir;
  const failure_case &c = GetParam();
  const std::vector<std::string> args = c.adjust(arguments(dir, rom), dir);
  const program_result run = run_program_bounded(frontend(), args, environment(), real_session::run_limit_ms);
  ASSERT_TRUE(run.exited) << describe_run(run);
  EXPECT_EQ(run.exit_code, c.exit_code) << describe_run(run);
  std::string message = c.message;
  if (const std::size_t at = message.find("%S"); at != std::string::npos) message.replace(at, 2, dir.root());
  EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  if (c.exit_code != 2) {
    // The core was started: teardown saved its configuration.
    EXPECT_TRUE(fs::exists(dir.path("config") + "/mupen64plus.cfg"));
  }
}

void PrintTo(const failure_case &c, std::ostream *out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Cases, RealStartupFailure, ::testing::ValuesIn(failure_cases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
