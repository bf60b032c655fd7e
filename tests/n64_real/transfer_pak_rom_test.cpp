// A game reads the carts the runtime bridges: the Transfer Pak test ROM
// (test_roms/transfer_pak) on the real Mupen64Plus core reads every port's
// Game Boy cart through the emulated Transfer Pak, writes a pattern into its
// first and last RAM bank and reports into its EEPROM. The report must name
// each cart's title and RAM bytes as the runtime was given them, and the
// saves must hold exactly the game's writes afterwards.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "n64_runtime/save_stage.h"
#include "test_roms/transfer_pak/report_format.h"
#include "tests/n64_real/real_session_support.h"
#include "tests/n64_real/tpak_rom_support.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"
#include "tests/transfer_pak/gb_fixture.h"
#include "tools/remote_client.h"

namespace {

namespace fs = std::filesystem;
using tpak_rom::port_record;
using tpak_rom::report;

constexpr unsigned report_limit_ms = 60000;

std::string frontend() { return test_env::program("tessarin_n64_runtime_frontend"); }

// What a slot's save holds besides the RAM image.
enum class save_tail { none, trailer, missing_trailer };

struct slot_cart {
  const char *title;
  std::uint8_t type;
  std::uint8_t ram_code;
  std::uint32_t ram;
  unsigned mbc;
  save_tail tail;
};

// MBC3 with a clock: 32 KiB in four banks, the save staged as RAM image
// and trailer.
const slot_cart clock_cart{"POCKET CLOCK", 0x10, 3, 32768, tpak_mbc_3, save_tail::trailer};
// MBC5, 64 KiB in eight banks; a title of the full 16 bytes.
const slot_cart mbc5_cart{"FIVE EIGHT BANKS", 0x1B, 5, 65536, tpak_mbc_5, save_tail::none};
// MBC1, 32 KiB in four banks (reached in its RAM banking mode).
const slot_cart mbc1_cart{"MBC1 FOUR BANKS", 0x03, 3, 32768, tpak_mbc_1, save_tail::none};
// MBC1 with 2 KiB: first and last bytes in one bank.
const slot_cart small_cart{"SMALL ONE", 0x02, 1, 2048, tpak_mbc_1, save_tail::none};
// MBC3 with a clock whose save has no trailer: one is made up for the run.
const slot_cart bare_clock_cart{"CLOCK NO TRAILER", 0x10, 2, 8192, tpak_mbc_3, save_tail::missing_trailer};
// MBC5 with 8 KiB, the core writing the save itself.
const slot_cart mbc5_small_cart{"FIVE ONE BANK", 0x1A, 2, 8192, tpak_mbc_5, save_tail::none};

struct file_setup {
  const char *name;
  std::array<const slot_cart *, 4> slots;
};

const file_setup file_setups[] = {
    {"ClockMbc5Mbc1Empty", {&clock_cart, &mbc5_cart, &mbc1_cart, nullptr}},
    {"EmptySmallBareClockMbc5", {nullptr, &small_cart, &bare_clock_cart, &mbc5_small_cart}},
};

std::string save_of(const slot_cart &cart, unsigned slot) {
  std::string save = gb_fixture::pattern(cart.ram, 20 + slot);
  if (cart.tail == save_tail::trailer) save += gb_fixture::valid_trailer();
  return save;
}

bool staged(const slot_cart &cart) { return cart.tail != save_tail::none; }

unsigned banks_of(std::uint32_t ram) { return ram > 0x2000 ? ram / 0x2000 : 1; }

// Byte images compared without printing kilobytes: the first difference.
::testing::AssertionResult same_bytes(const std::string &actual, const std::string &expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected, first difference at offset " << at;
}

// The record of a port whose cart the game read: every field as the cart
// and its save say.
void expect_read(const port_record &record, const slot_cart &cart, const std::string &save) {
  SCOPED_TRACE(std::string("cart ") + cart.title);
  EXPECT_EQ(record.kind, unsigned{tpak_kind_transfer_pak_cart});
  EXPECT_EQ(record.power, 0x84u);
  EXPECT_EQ(record.title, cart.title);
  EXPECT_EQ(record.cart_type, cart.type);
  EXPECT_EQ(record.ram_code, cart.ram_code);
  EXPECT_EQ(record.checksum, record.checksum_calc);
  EXPECT_EQ(record.mbc, cart.mbc);
  EXPECT_EQ(record.ram_size, cart.ram);
  EXPECT_EQ(record.banks, banks_of(cart.ram));
  EXPECT_TRUE(same_bytes(record.first, save.substr(0, 32)));
  EXPECT_TRUE(same_bytes(record.last, save.substr(cart.ram - 32, 32)));
  EXPECT_EQ(record.flags, unsigned{tpak_flag_checksum_ok | tpak_flag_ram | tpak_flag_first_ok | tpak_flag_last_ok});
  EXPECT_EQ(record.errors, 0u);
}

// The save after the stop: the game's pattern at both ends of the RAM,
// every other byte as before, the clock trailer kept (or made up).
void expect_merged(const std::string &merged, const slot_cart &cart, const std::string &save, unsigned port) {
  SCOPED_TRACE(std::string("cart ") + cart.title);
  const std::string ram = save.substr(0, cart.ram);
  ASSERT_GE(merged.size(), cart.ram);
  EXPECT_TRUE(same_bytes(merged.substr(0, cart.ram), tpak_rom::written(ram, port)));
  if (cart.tail == save_tail::missing_trailer) {
    ASSERT_EQ(merged.size(), cart.ram + 48u);
    EXPECT_EQ(rtc_trailer_valid(reinterpret_cast<const std::uint8_t *>(merged.data() + cart.ram)), 1);
  } else {
    EXPECT_TRUE(same_bytes(merged.substr(cart.ram), save.substr(cart.ram)));
  }
}

class RealTransferPakRomFiles : public ::testing::TestWithParam<file_setup> {};

// File mode on a storage folder with a non-ASCII name: the game reads what
// the slot files hold, its writes go to the staged image during the run
// (or to the save itself where nothing is staged) and into the saves after
// the stop; a port without a cart gets a memory pak.
TEST_P(RealTransferPakRomFiles, GameReadsEachCartAndItsWritesAreMerged) {
  TESSARIN_REQUIRE_REAL_CORE();
  TESSARIN_REQUIRE_TPAK_ROM(rom);
  const file_setup &setup = GetParam();
  scratch_dir dir;
  const std::string storage = dir.path("Speicher ストレージ");
  fs::create_directories(utf8_path(storage));
  ASSERT_TRUE(tpak_rom::make_data_dir(dir.path("data")));
  std::array<std::string, 4> saves;
  for (unsigned i = 0; i < 4; ++i) {
    if (setup.slots[i] == nullptr) continue;
    const std::string base = storage + "/slot" + std::to_string(i + 1);
    gb_fixture::write(base + ".gbc", tpak_rom::cart(setup.slots[i]->title, setup.slots[i]->type, setup.slots[i]->ram_code));
    saves[i] = save_of(*setup.slots[i], i + 1);
    gb_fixture::write(base + ".sav", saves[i]);
  }

  const std::string stop_file = dir.path("stop.request");
  std::vector<std::string> args = tpak_rom::arguments(dir.root(), dir.path("data"));
  args.insert(args.end(), {"--interactive", "--stop-request-file", stop_file, "--transfer-storage", storage});
  background_program run(frontend(), args, real_session::environment());
  ASSERT_TRUE(run.started());
  report r;
  ASSERT_TRUE(tpak_rom::wait_for_report(dir.path("saves"), 1, report_limit_ms, &r))
      << tpak_rom::describe(r) << run.out() << run.err();

  // While the run lasts: the game's writes are in the staged images, the
  // staged slots' saves untouched.
  for (unsigned i = 0; i < 4; ++i) {
    if (setup.slots[i] == nullptr) continue;
    const slot_cart &cart = *setup.slots[i];
    const std::string base = storage + "/slot" + std::to_string(i + 1) + ".sav";
    if (staged(cart)) {
      EXPECT_TRUE(same_bytes(gb_fixture::read(base), saves[i])) << cart.title;
      EXPECT_TRUE(same_bytes(gb_fixture::read(base + ".mupen"), tpak_rom::written(saves[i].substr(0, cart.ram), i + 1)))
          << cart.title;
    } else {
      EXPECT_TRUE(same_bytes(gb_fixture::read(base), tpak_rom::written(saves[i], i + 1))) << cart.title;
    }
  }

  gb_fixture::write(stop_file, "S64STOP1\n");
  const program_result result = run.finish(60000);
  ASSERT_TRUE(result.exited && result.exit_code == 0) << describe_run(result);

  EXPECT_TRUE(r.eeprom);
  EXPECT_EQ(r.eeprom_retries, 0u);
  for (unsigned i = 0; i < 4; ++i) {
    const port_record &record = r.ports[i];
    EXPECT_EQ(record.port, i + 1);
    if (setup.slots[i] == nullptr) {
      // The runtime gives a port without a cart a memory pak.
      EXPECT_EQ(record.kind, unsigned{tpak_kind_other_pak}) << tpak_rom::describe(r);
      EXPECT_EQ(record.pad_status & 0x01u, 0x01u);
      EXPECT_EQ(record.title, "");
      continue;
    }
    expect_read(record, *setup.slots[i], saves[i]);
    const std::string base = storage + "/slot" + std::to_string(i + 1);
    expect_merged(gb_fixture::read(base + ".sav"), *setup.slots[i], saves[i], i + 1);
    EXPECT_TRUE(same_bytes(gb_fixture::read(base + ".gbc"),
                           tpak_rom::cart(setup.slots[i]->title, setup.slots[i]->type, setup.slots[i]->ram_code)));
  }
  // Nothing staged or kept is left.
  for (const std::string &name : real_session::list_dir(storage)) {
    EXPECT_TRUE(name.size() == 9 && (name.ends_with(".gbc") || name.ends_with(".sav"))) << name;
  }
  if (HasFailure()) {
    ADD_FAILURE() << tpak_rom::describe(r) << describe_run(result);
  }
}

void PrintTo(const file_setup &setup, std::ostream *out) { *out << setup.name; }

INSTANTIATE_TEST_SUITE_P(Setups, RealTransferPakRomFiles, ::testing::ValuesIn(file_setups),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// Lays out slots 1 and 2 of `storage` with `carts` and their saves.
std::array<std::string, 2> lay_out(const std::string &storage, const std::array<const slot_cart *, 2> &carts) {
  fs::create_directories(utf8_path(storage));
  std::array<std::string, 2> saves;
  for (unsigned i = 0; i < 2; ++i) {
    const std::string base = storage + "/slot" + std::to_string(i + 1);
    gb_fixture::write(base + ".gbc", tpak_rom::cart(carts[i]->title, carts[i]->type, carts[i]->ram_code));
    saves[i] = save_of(*carts[i], i + 1);
    gb_fixture::write(base + ".sav", saves[i]);
  }
  return saves;
}

// A run killed (SIGKILL, TerminateProcess) after the game wrote. The staged
// save of slot 1 was not merged; the direct save of slot 2 already holds the
// writes. The next start keeps the killed run's image under the unmerged
// name before it stages slot 1 afresh, the game reads slot 2's writes back,
// and a clean stop merges that run's writes.
TEST(RealTransferPakRomKill, NextStartKeepsTheKilledRunsProgress) {
  TESSARIN_REQUIRE_REAL_CORE();
  TESSARIN_REQUIRE_TPAK_ROM(rom);
  scratch_dir dir;
  const std::string storage = dir.path("storage");
  const std::array<const slot_cart *, 2> carts{&clock_cart, &mbc5_small_cart};
  const std::array<std::string, 2> saves = lay_out(storage, carts);
  ASSERT_TRUE(tpak_rom::make_data_dir(dir.path("data")));
  const std::string stop_file = dir.path("stop.request");
  std::vector<std::string> args = tpak_rom::arguments(dir.root(), dir.path("data"));
  args.insert(args.end(), {"--interactive", "--stop-request-file", stop_file, "--transfer-storage", storage});
  const std::string ram1 = saves[0].substr(0, clock_cart.ram);
  const std::string trailer1 = saves[0].substr(clock_cart.ram);

  report first_run;
  {
    background_program run(frontend(), args, real_session::environment());
    ASSERT_TRUE(tpak_rom::wait_for_report(dir.path("saves"), 1, report_limit_ms, &first_run))
        << tpak_rom::describe(first_run) << run.out() << run.err();
    ASSERT_TRUE(run.kill());
    const program_result killed = run.finish(60000);
    ASSERT_FALSE(killed.exited && killed.exit_code == 0) << describe_run(killed);
  }
  EXPECT_TRUE(same_bytes(gb_fixture::read(storage + "/slot1.sav"), saves[0]));
  EXPECT_TRUE(same_bytes(gb_fixture::read(storage + "/slot1.sav.mupen"), tpak_rom::written(ram1, 1)));
  EXPECT_TRUE(same_bytes(gb_fixture::read(storage + "/slot2.sav"), tpak_rom::written(saves[1], 2)));

  background_program run(frontend(), args, real_session::environment());
  report second_run;
  ASSERT_TRUE(tpak_rom::wait_for_report(dir.path("saves"), 2, report_limit_ms, &second_run))
      << tpak_rom::describe(second_run) << run.out() << run.err();
  gb_fixture::write(stop_file, "S64STOP1\n");
  const program_result result = run.finish(60000);
  ASSERT_TRUE(result.exited && result.exit_code == 0) << describe_run(result);

  // The killed run's progress, kept whole and left alone.
  const std::string kept = storage + "/slot1.sav.unmerged.1";
  EXPECT_NE(result.err.find("N64 Runtime: slot 1 progress of an earlier run that did not end kept at " + kept + "\n"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(same_bytes(gb_fixture::read(kept), tpak_rom::written(ram1, 1)));
  EXPECT_TRUE(same_bytes(gb_fixture::read(kept + ".rtc"), trailer1));
  // Slot 1 was staged from its save again; slot 2's save had the writes.
  EXPECT_TRUE(same_bytes(second_run.ports[0].first, ram1.substr(0, 32))) << tpak_rom::describe(second_run);
  EXPECT_TRUE(same_bytes(second_run.ports[1].first, tpak_rom::pattern(2, 0))) << tpak_rom::describe(second_run);
  EXPECT_TRUE(same_bytes(second_run.ports[1].last, tpak_rom::pattern(2, 1))) << tpak_rom::describe(second_run);
  // The clean run merged.
  EXPECT_TRUE(same_bytes(gb_fixture::read(storage + "/slot1.sav"), tpak_rom::written(ram1, 1) + trailer1));
  EXPECT_TRUE(same_bytes(gb_fixture::read(storage + "/slot2.sav"), tpak_rom::written(saves[1], 2)));
  EXPECT_FALSE(gb_fixture::exists(storage + "/slot1.sav.mupen"));
}

// Where the core and the cart disagree: Mupen64Plus drives MBC5 RAM banks
// with three bits (its gb_cart.c masks the bank number with 7), so of a
// 128 KiB cart it reaches the first 64 KiB only; a real MBC5 takes four
// bits. The runtime hands the core the whole 128 KiB and merges what the
// core wrote: the game's write to the last bank (15) lands in bank 7.
TEST(RealTransferPakRomCore, Mbc5BanksBeyondSevenWrapInTheCore) {
  TESSARIN_REQUIRE_REAL_CORE();
  TESSARIN_REQUIRE_TPAK_ROM(rom);
  scratch_dir dir;
  const std::string storage = dir.path("storage");
  fs::create_directories(utf8_path(storage));
  const slot_cart big{"FIVE 128 KIB", 0x1B, 4, 131072, tpak_mbc_5, save_tail::none};
  const std::string save = save_of(big, 1);
  gb_fixture::write(storage + "/slot1.gbc", tpak_rom::cart(big.title, big.type, big.ram_code));
  gb_fixture::write(storage + "/slot1.sav", save);
  ASSERT_TRUE(tpak_rom::make_data_dir(dir.path("data")));
  const std::string stop_file = dir.path("stop.request");
  std::vector<std::string> args = tpak_rom::arguments(dir.root(), dir.path("data"));
  args.insert(args.end(), {"--interactive", "--stop-request-file", stop_file, "--transfer-storage", storage});
  background_program run(frontend(), args, real_session::environment());
  report r;
  ASSERT_TRUE(tpak_rom::wait_for_report(dir.path("saves"), 1, report_limit_ms, &r))
      << tpak_rom::describe(r) << run.out() << run.err();
  gb_fixture::write(stop_file, "S64STOP1\n");
  const program_result result = run.finish(60000);
  ASSERT_TRUE(result.exited && result.exit_code == 0) << describe_run(result);

  EXPECT_NE(result.out.find("Core INFO: GB Loader RAM: " + storage + "/slot1.sav - 131072\n"), std::string::npos)
      << result.out;
  const port_record &record = r.ports[0];
  EXPECT_EQ(record.ram_size, 131072u);
  EXPECT_EQ(record.banks, 16u);
  EXPECT_TRUE(same_bytes(record.first, save.substr(0, 32)));
  const std::size_t bank7_end = 0x10000 - 32;
  EXPECT_TRUE(same_bytes(record.last, save.substr(bank7_end, 32))) << tpak_rom::describe(r);
  std::string expected = save;
  expected.replace(0, 32, tpak_rom::pattern(1, 0));
  expected.replace(bank7_end, 32, tpak_rom::pattern(1, 1));
  EXPECT_TRUE(same_bytes(gb_fixture::read(storage + "/slot1.sav"), expected));
}

// Where the runtime and the input plugin disagree on ports: the runtime
// writes "plugged" for every controller and a Transfer Pak for every slot
// with a cart, but Debian's SDL input plugin plugs a controller in
// automatic mode only when it finds a joystick. Without one (and without
// --controllerN keyboard) only controller 1 is there, through the keyboard
// fallback, and slot 2's cart is never read.
TEST(RealTransferPakRomCore, AutomaticPortWithoutJoystickHasNoController) {
  TESSARIN_REQUIRE_REAL_CORE();
  TESSARIN_REQUIRE_TPAK_ROM(rom);
  scratch_dir dir;
  const std::string storage = dir.path("storage");
  const std::array<std::string, 2> saves = lay_out(storage, {&mbc1_cart, &mbc5_small_cart});
  ASSERT_TRUE(tpak_rom::make_data_dir(dir.path("data")));
  std::vector<std::string> args = real_session::arguments(dir.root(), rom);
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--data-dir") args[i + 1] = dir.path("data");
  }
  args.insert(args.end(), {"--frame", "120", "--transfer-storage", storage});
  const program_result run = run_program_bounded(frontend(), args, real_session::environment(), real_session::run_limit_ms);
  ASSERT_TRUE(run.exited && run.exit_code == 0) << describe_run(run);
  const report r = tpak_rom::read_report(dir.path("saves"));
  ASSERT_TRUE(r.complete) << tpak_rom::describe(r);
  expect_read(r.ports[0], mbc1_cart, saves[0]);
  EXPECT_EQ(r.ports[1].kind, unsigned{tpak_kind_no_controller}) << tpak_rom::describe(r);
  EXPECT_TRUE(same_bytes(gb_fixture::read(storage + "/slot2.sav"), saves[1]));

  // The smoke run's screenshot shows the report: the background and text
  // in white, grey and green at least.
  const std::vector<std::string> shots = real_session::list_dir(dir.path("screenshots"));
  ASSERT_EQ(shots.size(), 1u);
  int width = 0;
  int height = 0;
  long colours = 0;
  ASSERT_TRUE(real_session::image_stats(dir.path("screenshots") + "/" + shots[0], &width, &height, &colours));
  EXPECT_GE(colours, 4) << "the report is not on the screen";
}

// Which core a memory-mode run is on.
enum class memory_core { standin, product };

void PrintTo(memory_core core, std::ostream *out) { *out << (core == memory_core::standin ? "stand-in" : "product"); }

class RealTransferPakRomMemory : public ::testing::TestWithParam<memory_core> {};

// Memory mode: the game reads the saves sent over the pipe, its writes read
// back, and no 32-byte run of either save, nor of the game's writes, is on
// disk after the run (in the session folder, the run's temporary folder,
// and under Wine Wine's prefix). The one place the game itself puts 64 of
// the bytes it read is its own report in the N64 cart's EEPROM. On the stock
// core through the stand-ins (Linux: on Windows the core stand-in cannot
// serve carts held in memory), with a data folder whose database lists the
// ROM as a Transfer Pak game; on the product core loaded directly (Linux and
// Windows) with the stock data folder, as the product core offers the
// Transfer Pak to an unlisted ROM too.
TEST_P(RealTransferPakRomMemory, GameReadsTheSavesSentOverThePipe) {
  const bool product = GetParam() == memory_core::product;
  if (product) {
    TESSARIN_REQUIRE_PRODUCT_CORE();
  } else {
    TESSARIN_REQUIRE_REAL_CORE();
  }
  TESSARIN_REQUIRE_TPAK_ROM(rom);
  scratch_dir dir;
  const std::array<const slot_cart *, 2> carts{&clock_cart, &mbc5_small_cart};
  std::array<std::string, 2> saves;
  remote_client_setup setup;
  setup.frontend = frontend();
  setup.rom = rom;
  if (product) {
    setup.core = real_session::product_core();
    setup.data_dir = real_session::data_dir;
  } else {
    setup.core = test_env::library("tessarin_standin_core");
    ASSERT_TRUE(tpak_rom::make_data_dir(dir.path("data")));
    setup.data_dir = dir.path("data");
  }
  setup.video = real_session::video_rice;
  setup.audio = "dummy";
  setup.input = test_env::library("tessarin_standin_input");
  setup.rsp = real_session::rsp_hle;
  setup.root = dir.path("session");
  for (unsigned i = 0; i < 2; ++i) {
    // Bytes no other test writes: none of them on disk can be another test's.
    saves[i] = real_session::unique_bytes(carts[i]->ram);
    if (carts[i]->tail == save_tail::trailer) saves[i] += gb_fixture::valid_trailer();
    setup.carts[i] = dir.write("cart" + std::to_string(i + 1) + ".gbc",
                               tpak_rom::cart(carts[i]->title, carts[i]->type, carts[i]->ram_code));
    setup.saves[i] = dir.write("cart" + std::to_string(i + 1) + ".sav", saves[i]);
  }
  // Controller 2 on the keyboard: automatic without a joystick is unplugged.
  setup.extra_arguments = {"--controller2", "keyboard"};
  setup.environment = real_session::environment();
  const std::string temp = dir.path("temp");
  for (const std::string &variable : real_session::temp_environment(temp)) setup.environment.push_back(variable);

  remote_client client;
  std::string error;
  const auto started = fs::file_time_type::clock::now();
  ASSERT_TRUE(remote_client_start(setup, &client, &error)) << error;
  // The saves went over the pipe: the client's copies go.
  fs::remove(utf8_path(setup.saves[0]));
  fs::remove(utf8_path(setup.saves[1]));
  report r;
  const bool reported = tpak_rom::wait_for_report(client.saves, 1, report_limit_ms, &r);
  ASSERT_TRUE(remote_client_request_stop(client));
  platform::process_exit exit;
  bool ended_by_us = false;
  ASSERT_TRUE(remote_client_wait(&client, 60000, &exit, &ended_by_us));
  const std::string out = read_child_output(client.stdout_path);
  const std::string err = read_child_output(client.stderr_path);
  ASSERT_TRUE(reported) << tpak_rom::describe(r) << out << err;
  EXPECT_FALSE(ended_by_us);
  EXPECT_TRUE(exit.exited && exit.code == 0) << out << err;
  EXPECT_NE(out.find("N64 Runtime: Transfer Pak memory ready ports=2 no_save=1\n"), std::string::npos) << out;
  if (product) {
    EXPECT_NE(out.find("Core INFO: Game controller 0 asks for a Transfer Pak: offered although the ROM database "
                       "lists none\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Core INFO: GB Loader RAM: held in memory - 32768\n"), std::string::npos) << out;
  }

  for (unsigned i = 0; i < 2; ++i) {
    // The bytes sent over the pipe, read by the game; its writes read back.
    expect_read(r.ports[i], *carts[i], saves[i]);
  }
  EXPECT_EQ(r.ports[2].kind, unsigned{tpak_kind_no_controller});

  // The game's own report (the .eep file) holds the 32 bytes it read at each
  // end of each cart's RAM; a run inside the clock trailer alone is shared
  // test data. Nothing else of the saves is anywhere.
  std::vector<std::string> roots = real_session::scratch_roots(temp);
  roots.push_back(setup.root);
  const auto reported_or_trailer = [&](const std::string &path, std::size_t secret, std::size_t offset) {
    const std::uint32_t ram = carts[secret]->ram;
    return offset >= ram || (path.ends_with(".eep") && (offset == 0 || offset == ram - 32));
  };
  const std::vector<std::string> pieces =
      real_session::pieces_on_disk(roots, started, {saves[0], saves[1]}, 32, reported_or_trailer);
  EXPECT_TRUE(pieces.empty()) << pieces.size() << " pieces, the first: " << pieces.front();
  // Nor is what the game wrote over them (the same bytes in every run: looked
  // for in this run's own folders only).
  const std::vector<std::string> writes = real_session::pieces_on_disk(
      {setup.root, temp}, started,
      {tpak_rom::pattern(1, 0), tpak_rom::pattern(1, 1), tpak_rom::pattern(2, 0), tpak_rom::pattern(2, 1)}, 32);
  EXPECT_TRUE(writes.empty()) << writes.size() << " pieces, the first: " << writes.front();
  std::size_t eeproms = 0;
  for (const std::string &name : real_session::list_dir(client.saves)) eeproms += name.ends_with(".eep") ? 1 : 0;
  EXPECT_EQ(eeproms, 1u);
  EXPECT_EQ(real_session::list_dir(client.storage), (std::vector<std::string>{"slot1.gbc", "slot2.gbc"}));
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Cores, RealTransferPakRomMemory, ::testing::Values(memory_core::product),
                         [](const auto &param_info) { return param_info.param == memory_core::product ? "ProductCore" : "StandinCore"; });
#else
INSTANTIATE_TEST_SUITE_P(Cores, RealTransferPakRomMemory, ::testing::Values(memory_core::standin, memory_core::product),
                         [](const auto &param_info) { return param_info.param == memory_core::product ? "ProductCore" : "StandinCore"; });
#endif

}  // namespace
