// The core stand-in over the real Debian core: the rest of the core API
// through its handle, Transfer Pak saves served from memory through the
// wrapped media loader without a file on any disk, and hotkeys given to the
// core as its own key symbols for a run only.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "m64p_common.h"
#include "m64p_types.h"
#include "n64_runtime/memory_session.h"
#include "standins/sdl1_keysym.h"
#include "tests/standins/core_host.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

using set_memory_fn = m64p_error (*)(int, void *, int);
using media_loader_fn = const m64p_media_loader *(*)();

std::vector<unsigned char> pattern(std::size_t size, unsigned seed) {
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<unsigned char>((i * 7u + seed * 13u + (i >> 8)) & 0xFFu);
  }
  return bytes;
}

std::vector<unsigned char> read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> files_under(const std::string &root) {
  std::set<std::string> names;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; it != end; it.increment(error)) {
    names.insert(it->path().generic_string());
  }
  return names;
}

char *copy_text(const char *text) {
  const std::size_t length = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(std::malloc(length));
  std::memcpy(copy, text, length);
  return copy;
}

// The runtime's side of the media loader in memory mode: ready slots 1 and
// 2 answer an empty RAM path, the others none; `file_path`, when set,
// stands for a save staged on disk (file mode).
struct runtime_loader {
  std::string file_path;
  std::vector<int> asked;
};

char *runtime_gb_cart_ram(void *cb_data, int controller) {
  auto *loader = static_cast<runtime_loader *>(cb_data);
  loader->asked.push_back(controller);
  if (!loader->file_path.empty()) {
    return copy_text(loader->file_path.c_str());
  }
  return controller < 2 ? copy_text("") : nullptr;
}

char *runtime_gb_cart_rom(void *, int) { return nullptr; }

class CoreStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test_env::real_core().empty()) {
      GTEST_SKIP() << "the Debian Mupen64Plus core is not installed";
    }
    ASSERT_TRUE(host.start(test_env::library("tessarin_standin_core"), scratch.path("core"))) << host.error();
    set_memory = host_symbol<set_memory_fn>(host.handle(), "TessarinSetTransferPakMemory");
    media_loader = host_symbol<media_loader_fn>(host.handle(), "tessarin_standin_core_media_loader");
    ASSERT_NE(set_memory, nullptr);
    ASSERT_NE(media_loader, nullptr);

    // Slot 1: an MBC5 cart with 8 KiB; slot 2: MBC3 with clock, 32 KiB.
    ram1 = pattern(8192, 1);
    ram2 = pattern(32768, 2);
    slots[0].ram = ram1.data();
    slots[0].ram_size = ram1.size();
    slots[1].ram = ram2.data();
    slots[1].ram_size = ram2.size();
    slots[1].has_rtc = 1;
    for (int i = 0; i < 48; ++i) {
      slots[1].rtc[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
  }

  // Registers the runtime's loader with the stand-in, which hands the core
  // its own record; returns that record.
  const m64p_media_loader *register_loader() {
    m64p_media_loader loader{};
    loader.cb_data = &runtime;
    loader.get_gb_cart_rom = runtime_gb_cart_rom;
    loader.get_gb_cart_ram = runtime_gb_cart_ram;
    EXPECT_EQ(host.do_command()(M64CMD_SET_MEDIA_LOADER, static_cast<int>(sizeof loader), &loader), M64ERR_SUCCESS)
        << host.messages();
    return media_loader();
  }

  // What the core receives for `controller` (the string is the core's).
  std::string core_ram_path(const m64p_media_loader *loader, int controller, bool *none = nullptr) {
    char *path = loader->get_gb_cart_ram(loader->cb_data, controller);
    if (none != nullptr) {
      *none = path == nullptr;
    }
    std::string text = path != nullptr ? path : "";
    std::free(path);
    return text;
  }

  scratch_dir scratch;
  core_host host;
  set_memory_fn set_memory = nullptr;
  media_loader_fn media_loader = nullptr;
  std::vector<unsigned char> ram1;
  std::vector<unsigned char> ram2;
  transfer_pak_memory_slot slots[2] = {};
  runtime_loader runtime;
};

TEST_F(CoreStandin, TheRestOfTheCoreApiComesFromTheRealCore) {
  // The front end and the plugins use the stand-in's handle for all of it.
  for (const char *name : {"PluginGetVersion", "CoreGetAPIVersions", "CoreErrorMessage", "CoreAttachPlugin",
                           "CoreDetachPlugin", "ConfigOpenSection", "ConfigSetParameter", "ConfigGetParameter",
                           "ConfigSaveFile", "ConfigGetUserDataPath", "VidExt_Init"}) {
    EXPECT_NE(platform::dynlib_symbol(host.handle(), name), nullptr) << name;
  }
  ptr_PluginGetVersion version = host_symbol<ptr_PluginGetVersion>(host.handle(), "PluginGetVersion");
  m64p_plugin_type type = M64PLUGIN_NULL;
  int api = 0;
  ASSERT_EQ(version(&type, nullptr, &api, nullptr, nullptr), M64ERR_SUCCESS);
  EXPECT_EQ(type, M64PLUGIN_CORE);
  EXPECT_EQ(api & 0xFFFF0000, 0x20000);
  EXPECT_TRUE(host.set_bool("TessarinRuntime", "LocalFourPorts", false));
}

TEST_F(CoreStandin, ReadySlotsAreServedFromMemoryAndNeverFromDisk) {
  const std::set<std::string> before = files_under(scratch.root());
  ASSERT_EQ(set_memory(1, slots, 2), M64ERR_SUCCESS);
  const m64p_media_loader *loader = register_loader();
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->cb_data, &runtime);
  EXPECT_EQ(loader->get_gb_cart_rom, &runtime_gb_cart_rom);

  const std::string path1 = core_ram_path(loader, 0);
  const std::string path2 = core_ram_path(loader, 1);
  ASSERT_FALSE(path1.empty());
  ASSERT_FALSE(path2.empty());
  EXPECT_NE(path1, path2);
  EXPECT_EQ((std::vector<int>{0, 1}), runtime.asked);

  // Slot 1 holds its RAM image; slot 2 its RAM image and then its clock.
  EXPECT_EQ(read_all(path1), ram1);
  std::vector<unsigned char> expected2 = ram2;
  expected2.insert(expected2.end(), slots[1].rtc, slots[1].rtc + 48);
  EXPECT_EQ(read_all(path2), expected2);

  for (const std::string &path : {path1, path2}) {
    std::error_code error;
    EXPECT_EQ(fs::hard_link_count(path, error), 0u) << path << " has a name on a disk";
    EXPECT_FALSE(error) << error.message();
  }
  EXPECT_EQ(files_under(scratch.root()), before);

  // Slots 3 and 4 are not in the block: the runtime's own answer stands.
  bool none = false;
  EXPECT_EQ(core_ram_path(loader, 2, &none), "");
  EXPECT_TRUE(none);
}

TEST_F(CoreStandin, WritesOfTheCoreStayInMemoryForTheWholeRun) {
  ASSERT_EQ(set_memory(1, slots, 2), M64ERR_SUCCESS);
  const m64p_media_loader *loader = register_loader();
  ASSERT_NE(loader, nullptr);
  const std::string path = core_ram_path(loader, 0);
  const std::vector<unsigned char> original = ram1;

  // The core saves the cart RAM by rewriting the whole file.
  const std::vector<unsigned char> saved = pattern(ram1.size(), 9);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(saved.data()), static_cast<std::streamsize>(saved.size()));
    ASSERT_TRUE(out.good());
  }
  // A later load of the same cart sees the saved content, at the same path.
  EXPECT_EQ(core_ram_path(loader, 0), path);
  EXPECT_EQ(read_all(path), saved);
  // The runtime's received save is never written.
  EXPECT_EQ(ram1, original);
}

TEST_F(CoreStandin, SavesStagedOnDiskAndDroppedBlocksPassThrough) {
  ASSERT_EQ(set_memory(1, slots, 2), M64ERR_SUCCESS);
  runtime.file_path = scratch.path("slot1.sav.mupen");
  const m64p_media_loader *loader = register_loader();
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(core_ram_path(loader, 0), runtime.file_path);

  runtime.file_path.clear();
  const std::string served = core_ram_path(loader, 0);
  EXPECT_NE(served, "");
  ASSERT_EQ(set_memory(0, nullptr, 0), M64ERR_SUCCESS);
  EXPECT_EQ(core_ram_path(loader, 0), "");
  // The dropped block's file is gone with it.
  EXPECT_FALSE(fs::exists(served));

  // A slot without a RAM image is not held in memory.
  slots[0].ram = nullptr;
  ASSERT_EQ(set_memory(1, slots, 2), M64ERR_SUCCESS);
  EXPECT_EQ(core_ram_path(loader, 0), "");
  EXPECT_NE(core_ram_path(loader, 1), "");
}

TEST_F(CoreStandin, BadBlocksAreRefused) {
  EXPECT_EQ(set_memory(1, nullptr, 2), M64ERR_INPUT_ASSERT);
  EXPECT_EQ(set_memory(1, slots, 0), M64ERR_INPUT_INVALID);
  EXPECT_EQ(set_memory(1, slots, 5), M64ERR_INPUT_INVALID);
  slots[1].has_rtc = 2;
  EXPECT_EQ(set_memory(1, slots, 2), M64ERR_INPUT_INVALID);
  slots[1].has_rtc = 1;
  slots[0].ram_size = std::uint64_t{1} << 40;
  EXPECT_EQ(set_memory(1, slots, 2), M64ERR_INPUT_INVALID);
  // Nothing was taken: the core gets the runtime's answer.
  const m64p_media_loader *loader = register_loader();
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(core_ram_path(loader, 1), "");
}

TEST_F(CoreStandin, ShutdownDiscardsTheHeldSaves) {
  ASSERT_EQ(set_memory(1, slots, 2), M64ERR_SUCCESS);
  const m64p_media_loader *loader = register_loader();
  ASSERT_NE(loader, nullptr);
  const std::string path = core_ram_path(loader, 1);
  ASSERT_TRUE(fs::exists(path));
  host.stop();
  EXPECT_FALSE(fs::exists(path));
}

// For a run the core gets the key symbols of the front end's scancodes (the
// keys themselves are tried in the live tests); afterwards the
// configuration holds the front end's own values again, and a scancode the
// core cannot take is told once.
TEST_F(CoreStandin, HotkeysAreTheFrontEndsOwnAgainAfterARun) {
  struct row {
    const char *name;
    int mapping;
    int scancode;
  };
  const row rows[] = {{"Stop", 0, SDL_SCANCODE_ESCAPE},
                      {"Pause", 0, SDL_SCANCODE_APOSTROPHE},
                      {"Mute", 77, 0},
                      {"Screenshot", 5, SDL_SCANCODE_F12}};
  for (const row &r : rows) {
    ASSERT_TRUE(host.set_int("CoreEvents", (std::string("Kbd Mapping ") + r.name).c_str(), r.mapping));
    ASSERT_TRUE(host.set_int("CoreEvents", (std::string("Kbd Scancode ") + r.name).c_str(), r.scancode));
  }
  // No ROM: the core refuses the run at once.
  EXPECT_EQ(host.do_command()(M64CMD_EXECUTE, 0, nullptr), M64ERR_INVALID_STATE);
  for (const row &r : rows) {
    EXPECT_EQ(host.get_int("CoreEvents", (std::string("Kbd Mapping ") + r.name).c_str(), -1), r.mapping) << r.name;
  }
  const std::string warning = "2: hotkey Pause: scancode 52 has no SDL 1.2 key symbol";
  const std::size_t at = host.messages().find(warning);
  EXPECT_NE(at, std::string::npos) << host.messages();
  EXPECT_EQ(host.messages().find("hotkey", at + warning.size()), std::string::npos) << host.messages();
}

// During a real run the core reads the key symbols the stand-in set; one the
// front end changes during the run keeps the front end's new value
// afterwards, and the one it left alone gets the front end's own back.
TEST(CoreStandinHotkeys, AValueTheFrontEndChangesDuringTheRunStays) {
  if (test_env::real_core().empty()) {
    GTEST_SKIP() << "the Debian Mupen64Plus core is not installed";
  }
  TESSARIN_REQUIRE_TEST_ROM(rom);
  scratch_dir scratch;
  fs::create_directories(scratch.path("config"));
  fs::create_directories(scratch.path("shots"));
  const program_result run = run_program_bounded(
      test_env::program("standin_screenshot_host"),
      {test_env::library("tessarin_standin_core"), rom, scratch.path("config"), scratch.path("shots"),
       "--hotkey-change"},
      {"ASAN_OPTIONS=detect_leaks=0"}, run_program_default_limit_ms);
  ASSERT_TRUE(run.exited && run.exit_code == 0) << describe_run(run);
  ASSERT_NE(run.out.find("changed 1\n"), std::string::npos) << describe_run(run);
  EXPECT_NE(run.out.find("mapping Stop 0 Pause 113\n"), std::string::npos) << describe_run(run);
}

// The Debian core's own defaults are the key symbols its converter gives for
// known scancodes: the stand-in's must be the same.
TEST(CoreStandinHotkeys, KeySymbolsMatchTheDebianCoresDefaults) {
  if (test_env::real_core().empty()) {
    GTEST_SKIP() << "the Debian Mupen64Plus core is not installed";
  }
  scratch_dir scratch;
  core_host host;
  ASSERT_TRUE(host.start(test_env::real_core(), scratch.path("core"))) << host.error();
  struct row {
    std::string name;
    int scancode;
  };
  std::vector<row> rows = {{"Stop", SDL_SCANCODE_ESCAPE},
                           {"Fullscreen", SDL_NUM_SCANCODES},
                           {"Save State", SDL_SCANCODE_F5},
                           {"Load State", SDL_SCANCODE_F7},
                           {"Increment Slot", SDL_SCANCODE_UNKNOWN},
                           {"Reset", SDL_SCANCODE_F9},
                           {"Speed Down", SDL_SCANCODE_F10},
                           {"Speed Up", SDL_SCANCODE_F11},
                           {"Screenshot", SDL_SCANCODE_F12},
                           {"Pause", SDL_SCANCODE_P},
                           {"Mute", SDL_SCANCODE_M},
                           {"Increase Volume", SDL_SCANCODE_RIGHTBRACKET},
                           {"Decrease Volume", SDL_SCANCODE_LEFTBRACKET},
                           {"Fast Forward", SDL_SCANCODE_F},
                           {"Speed Limiter Toggle", SDL_SCANCODE_Y},
                           {"Frame Advance", SDL_SCANCODE_SLASH},
                           {"Gameshark", SDL_SCANCODE_G},
                           {"Slot 0", SDL_SCANCODE_0}};
  for (int slot = 1; slot <= 9; ++slot) {
    rows.push_back({"Slot " + std::to_string(slot), SDL_SCANCODE_1 + slot - 1});
  }
  for (const row &r : rows) {
    const int keysym = host.get_int("CoreEvents", ("Kbd Mapping " + r.name).c_str(), -1);
    EXPECT_EQ(standin_sdl1_keysym(r.scancode), keysym) << r.name << " (scancode " << r.scancode << ")";
  }
}

// The screenshot outcome is reported only for a request the core took.
struct state_log {
  std::vector<std::pair<int, int>> calls;
};

void record_state(void *context, m64p_core_param param, int value) {
  static_cast<state_log *>(context)->calls.emplace_back(static_cast<int>(param), value);
}

TEST(CoreStandinScreenshot, ARefusedRequestReportsNothing) {
  if (test_env::real_core().empty()) {
    GTEST_SKIP() << "the Debian Mupen64Plus core is not installed";
  }
  scratch_dir scratch;
  state_log log;
  core_host host;
  ASSERT_TRUE(host.start(test_env::library("tessarin_standin_core"), scratch.path("core"), record_state, &log))
      << host.error();
  ASSERT_TRUE(host.set_string("Core", "ScreenshotPath", scratch.path("shots").c_str()));
  // No ROM runs: the core refuses, as the real one does.
  EXPECT_NE(host.do_command()(M64CMD_TAKE_NEXT_SCREENSHOT, 0, nullptr), M64ERR_SUCCESS);
  EXPECT_EQ(host.do_command()(M64CMD_EXECUTE, 0, nullptr), M64ERR_INVALID_STATE);
  for (const auto &call : log.calls) {
    EXPECT_NE(call.first, 12) << "value " << call.second;
  }
}

// A real run on the stand-in: the core writes the screenshot, or fails to,
// and the outcome reaches the front end's state callback during the run,
// beside the core's own state callbacks.
TEST(CoreStandinScreenshot, TheOutcomeReachesTheStateCallbackDuringTheRun) {
  if (test_env::real_core().empty()) {
    GTEST_SKIP() << "the Debian Mupen64Plus core is not installed";
  }
  TESSARIN_REQUIRE_TEST_ROM(rom);
  struct row {
    const char *what;
    bool folder_exists;
    int reported;
  };
  for (const row &r : {row{"saved", true, 1}, row{"no folder to write to", false, 0}}) {
    scratch_dir scratch;
    fs::create_directories(scratch.path("config"));
    const std::string shots = scratch.path("shots");
    if (r.folder_exists) {
      fs::create_directories(shots);
    }
    const program_result run = run_program_bounded(
        test_env::program("standin_screenshot_host"),
        {test_env::library("tessarin_standin_core"), rom, scratch.path("config"), shots},
        {"ASAN_OPTIONS=detect_leaks=0"}, run_program_default_limit_ms);
    ASSERT_TRUE(run.exited && run.exit_code == 0) << r.what << "\n" << describe_run(run);
    ASSERT_NE(run.out.find("request 0\n"), std::string::npos) << describe_run(run);

    std::vector<std::pair<int, unsigned>> screenshot_reports;  // value, frame
    bool ran = false;
    bool stopped = false;
    std::istringstream lines(run.out);
    std::string word;
    while (lines >> word) {
      if (word != "state") continue;
      int param = 0, value = 0;
      unsigned frame = 0;
      lines >> param >> value >> word >> frame;
      if (param == 12) screenshot_reports.emplace_back(value, frame);
      ran = ran || (param == M64CORE_EMU_STATE && value == M64EMU_RUNNING);
      stopped = stopped || (param == M64CORE_EMU_STATE && value == M64EMU_STOPPED);
    }
    ASSERT_EQ(screenshot_reports.size(), 1u) << r.what << "\n" << run.out;
    EXPECT_EQ(screenshot_reports[0].first, r.reported) << r.what;
    // Reported while the ROM still ran (it stops at frame 90).
    EXPECT_LT(screenshot_reports[0].second, 90u) << r.what;
    EXPECT_TRUE(ran && stopped) << "the core's own state callbacks went missing\n" << run.out;
    std::error_code error;
    const std::size_t files =
        r.folder_exists ? static_cast<std::size_t>(std::distance(fs::directory_iterator(shots, error), {})) : 0;
    EXPECT_EQ(files, r.folder_exists ? 1u : 0u) << r.what;
  }
}

}  // namespace
