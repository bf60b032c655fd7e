#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "n64_runtime/save_stage.h"
#include "n64_runtime/storage.h"
#include "platform/call_refusal.h"
#include "platform/file.h"
#include "tests/support/child_check.h"
#include "tests/support/scratch_dir.h"
#include "tests/transfer_pak/gb_fixture.h"

namespace fs = std::filesystem;
using gb_fixture::read;

namespace {

const auto *bytes(const std::string &text) { return reinterpret_cast<const std::uint8_t *>(text.data()); }

std::vector<std::string> files_in(const std::string &directory) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CartHeader, RamSizeAndClockFromHeader) {
  scratch_dir dir;
  struct row {
    std::uint8_t type;
    std::uint8_t code;
    std::uint32_t ram;
    int rtc;
  };
  const row rows[] = {
      {0x00, 0, 0, 0},     {0x03, 1, 2048, 0},  {0x1B, 2, 8192, 0},   {0x10, 3, 32768, 1},
      {0x0F, 0, 0, 1},     {0x1B, 4, 131072, 0}, {0x1B, 5, 65536, 0}, {0x1B, 6, 0, 0},
      {0x06, 0, 0, 0},     {0x13, 0xFF, 0, 0},
  };
  for (const row &r : rows) {
    const std::string rom = dir.write("cart.gb", gb_fixture::rom(r.type, r.code));
    EXPECT_EQ(transfer_pak_gb_ram_size(rom.c_str()), r.ram) << int(r.type) << "/" << int(r.code);
    EXPECT_EQ(gb_has_mbc3_rtc(rom.c_str()), r.rtc) << int(r.type);
  }
  // Too short to hold the RAM code, or no file at all.
  const std::string short_rom = dir.write("short.gb", gb_fixture::rom(0x10, 3).substr(0, 0x148));
  EXPECT_EQ(transfer_pak_gb_ram_size(short_rom.c_str()), 0u);
  EXPECT_EQ(gb_has_mbc3_rtc(short_rom.c_str()), 1);
  EXPECT_EQ(transfer_pak_gb_ram_size(dir.path("none.gb").c_str()), 0u);
  EXPECT_EQ(gb_has_mbc3_rtc(dir.path("none.gb").c_str()), 0);
}

TEST(ClockTrailer, Validity) {
  const std::uint64_t day_ago = gb_fixture::now() - 86400;
  struct row {
    std::string trailer;
    int valid;
  };
  std::string wide_seconds = gb_fixture::valid_trailer();
  wide_seconds[1] = 0x01;  // only the lowest byte of a register counts here
  std::string bad_latched = gb_fixture::valid_trailer();
  bad_latched[24] = 60;
  const row rows[] = {
      {gb_fixture::trailer(59, 59, 23, 0x00, day_ago), 1},
      {gb_fixture::trailer(0, 0, 0, 0x41, day_ago), 1},
      {gb_fixture::trailer(0, 0, 0, 0x80, day_ago), 1},
      {gb_fixture::trailer(60, 0, 0, 0, day_ago), 0},
      {gb_fixture::trailer(0, 60, 0, 0, day_ago), 0},
      {gb_fixture::trailer(0, 0, 24, 0, day_ago), 0},
      {gb_fixture::trailer(0, 0, 0, 0x02, day_ago), 0},
      {gb_fixture::trailer(0, 0, 0, 0x20, day_ago), 0},
      {gb_fixture::trailer(0, 0, 0, 0, 852076799), 0},
      {gb_fixture::trailer(0, 0, 0, 0, 852076800), 1},
      {gb_fixture::trailer(0, 0, 0, 0, gb_fixture::now() + 3600), 0},
      {gb_fixture::trailer(0, 0, 0, 0, ~0ull), 0},
      {wide_seconds, 1},
      {bad_latched, 0},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(rtc_trailer_valid(bytes(rows[i].trailer)), rows[i].valid) << "row " << i;
  }
}

TEST(ClockTrailer, SyntheticIsValidAndLatched) {
  std::uint8_t trailer[48];
  std::memset(trailer, 0xEE, sizeof(trailer));
  ASSERT_EQ(make_synthetic_mbc3_rtc(trailer), 0);
  EXPECT_EQ(rtc_trailer_valid(trailer), 1);
  EXPECT_EQ(std::memcmp(trailer, trailer + 20, 20), 0);
  for (int field = 0; field < 10; ++field) {
    EXPECT_EQ(trailer[4 * field + 1] | trailer[4 * field + 2] | trailer[4 * field + 3], 0) << field;
  }
  EXPECT_EQ(trailer[16] & ~1, 0);  // halt and carry clear
  std::uint64_t stamp = 0;
  for (int i = 7; i >= 0; --i) stamp = (stamp << 8) | trailer[40 + i];
  EXPECT_LE(gb_fixture::now() - stamp, 5u);

  scratch_dir dir;
  const std::string path = dir.path("clock.rtc");
  ASSERT_EQ(write_synthetic_mbc3_rtc(path.c_str()), 0);
  const std::string written = read(path);
  ASSERT_EQ(written.size(), 48u);
  EXPECT_EQ(rtc_trailer_valid(bytes(written)), 1);
  EXPECT_EQ(files_in(dir.root()), std::vector<std::string>{"clock.rtc"});
  EXPECT_EQ(write_synthetic_mbc3_rtc(dir.path("no/such/dir").c_str()), -1);
}

TEST(ClockTrailer, MemorySave) {
  const std::string ram = gb_fixture::pattern(2048, 3);
  const std::string good = gb_fixture::valid_trailer();
  const std::string future = gb_fixture::trailer(0, 0, 0, 0, gb_fixture::now() + 86400);
  std::uint8_t out[48];

  const std::string with_good = ram + good;
  EXPECT_EQ(transfer_pak_memory_rtc(1, 2048, bytes(with_good), with_good.size(), out), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 48), good);

  const std::string with_future = ram + future;
  EXPECT_EQ(transfer_pak_memory_rtc(1, 2048, bytes(with_future), with_future.size(), out), 1);
  EXPECT_NE(std::string(reinterpret_cast<char *>(out), 48), future);
  EXPECT_EQ(rtc_trailer_valid(out), 1);

  EXPECT_EQ(transfer_pak_memory_rtc(1, 2048, bytes(ram), ram.size(), out), 1);
  EXPECT_EQ(rtc_trailer_valid(out), 1);
  EXPECT_EQ(transfer_pak_memory_rtc(0, 2048, bytes(with_good), with_good.size(), out), 0);
  EXPECT_EQ(transfer_pak_memory_rtc(1, 2048, bytes(with_good), 2048 + 47, out), -1);
  EXPECT_EQ(transfer_pak_memory_rtc(1, 2048, nullptr, 2048, out), -1);
  EXPECT_EQ(transfer_pak_memory_rtc(1, 2048, bytes(ram), 2048, nullptr), -1);
  EXPECT_EQ(transfer_pak_memory_rtc(1, SIZE_MAX - 10, bytes(ram), 2048, out), -1);
}

TEST(Storage, PathsSizesAndCopies) {
  scratch_dir dir;
  char buffer[32];
  EXPECT_EQ(transfer_pak_storage_slot_path("d", 4, "sav", buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "d/slot4.sav");
  EXPECT_EQ(transfer_pak_storage_slot_path("d", 0, "sav", buffer, sizeof(buffer)), -1);
  EXPECT_EQ(transfer_pak_storage_slot_path("d", 5, "sav", buffer, sizeof(buffer)), -1);
  EXPECT_EQ(transfer_pak_storage_slot_path(nullptr, 1, "sav", buffer, sizeof(buffer)), -1);
  EXPECT_EQ(transfer_pak_storage_slot_path("d", 1, nullptr, buffer, sizeof(buffer)), -1);
  EXPECT_EQ(transfer_pak_storage_slot_path("d", 1, "sav", buffer, 11), -1);  // "d/slot1.sav" needs 12
  EXPECT_EQ(transfer_pak_storage_slot_path("d", 1, "sav", buffer, 12), 0);

  std::uint32_t size = 7;
  EXPECT_EQ(transfer_pak_storage_file_size(dir.write("a", std::string(100, 'a')).c_str(), &size), 0);
  EXPECT_EQ(size, 100u);
  const std::string big = dir.path("big");
  gb_fixture::write(big, "");
  fs::resize_file(big, 67108864);
  EXPECT_EQ(transfer_pak_storage_file_size(big.c_str(), &size), 0);
  EXPECT_EQ(size, 67108864u);
  fs::resize_file(big, 67108865);
  size = 7;
  EXPECT_EQ(transfer_pak_storage_file_size(big.c_str(), &size), -1);
  EXPECT_EQ(transfer_pak_storage_file_size(dir.root().c_str(), &size), -1);
  EXPECT_EQ(transfer_pak_storage_file_size(dir.path("none").c_str(), &size), -1);
  EXPECT_EQ(size, 7u);

  const std::string source = gb_fixture::pattern(40000, 9);
  const std::string from_path = dir.write("from", source);
  EXPECT_EQ(copy_range_atomic(from_path.c_str(), 100, dir.path("to").c_str(), 39900), 0);
  EXPECT_EQ(read(dir.path("to")), source.substr(100));
  // A range past the end fails and leaves the old target and no part file.
  EXPECT_EQ(copy_range_atomic(from_path.c_str(), 100, dir.path("to").c_str(), 39901), -1);
  EXPECT_EQ(read(dir.path("to")), source.substr(100));
  EXPECT_EQ(copy_range_atomic(from_path.c_str(), -1, dir.path("to").c_str(), 1), -1);
  EXPECT_FALSE(gb_fixture::exists(dir.path("to.part")));

  EXPECT_EQ(transfer_pak_storage_ensure_directory(dir.path("made").c_str()), 0);
  EXPECT_EQ(transfer_pak_storage_ensure_directory(dir.path("made").c_str()), 0);
  EXPECT_TRUE(fs::is_directory(dir.path("made")));
  EXPECT_EQ(transfer_pak_storage_ensure_directory(from_path.c_str()), -1);
  EXPECT_EQ(transfer_pak_storage_ensure_directory(dir.path("no/such").c_str()), -1);
}

// One slot in a scratch storage folder.
struct slot_fixture {
  scratch_dir dir;
  std::string rom;
  std::string save;
  transfer_pak_save_stage stage{};
  char ram_path[1024] = {};

  slot_fixture(const std::string &rom_bytes, const std::string &save_bytes) {
    rom = dir.write("slot1.gbc", rom_bytes);
    save = dir.write("slot1.sav", save_bytes);
  }
  int prepare() { return transfer_pak_save_stage_prepare(&stage, rom.c_str(), save.c_str(), ram_path, sizeof(ram_path)); }
  std::vector<std::string> files() const { return files_in(dir.root()); }
};

const std::vector<std::string> plain_files = {"slot1.gbc", "slot1.sav"};
const std::vector<std::string> staged_files = {"slot1.gbc", "slot1.sav", "slot1.sav.mupen"};
const std::vector<std::string> staged_with_clock = {"slot1.gbc", "slot1.sav", "slot1.sav.mupen",
                                                    "slot1.sav.mupen.rtc"};

TEST(SaveStage, ClockSaveSplitAndMergedBack) {
  const std::string ram = gb_fixture::pattern(32768, 1);
  const std::string clock = gb_fixture::valid_trailer();
  slot_fixture slot(gb_fixture::rom(0x10, 3), ram + clock);
  ASSERT_EQ(slot.prepare(), 0);
  EXPECT_EQ(std::string(slot.ram_path), slot.save + ".mupen");
  EXPECT_EQ(slot.files(), staged_with_clock);
  EXPECT_EQ(read(slot.save + ".mupen"), ram);
  EXPECT_EQ(read(slot.save + ".mupen.rtc"), clock);
  EXPECT_EQ(slot.stage.active, 1);
  EXPECT_EQ(slot.stage.target_size, 32816u);

  const std::string played = gb_fixture::pattern(32768, 2);
  gb_fixture::write(slot.ram_path, played);
  ASSERT_EQ(transfer_pak_save_stage_finalize(&slot.stage), 0);
  EXPECT_EQ(read(slot.save), played + clock);
  EXPECT_EQ(slot.files(), plain_files);
  EXPECT_EQ(slot.stage.active, 0);
  EXPECT_EQ(transfer_pak_save_stage_finalize(&slot.stage), 0);  // nothing left to merge
}

TEST(SaveStage, BadClockReplacedBySynthetic) {
  const std::string ram = gb_fixture::pattern(32768, 1);
  for (const std::string &bad : {gb_fixture::trailer(0, 0, 0, 0, gb_fixture::now() + 86400),
                                 gb_fixture::trailer(0, 0, 24, 0, gb_fixture::now() - 60)}) {
    slot_fixture slot(gb_fixture::rom(0x10, 3), ram + bad);
    ASSERT_EQ(slot.prepare(), 0);
    const std::string staged = read(slot.save + ".mupen.rtc");
    ASSERT_EQ(staged.size(), 48u);
    EXPECT_NE(staged, bad);
    EXPECT_EQ(rtc_trailer_valid(bytes(staged)), 1);
    ASSERT_EQ(transfer_pak_save_stage_finalize(&slot.stage), 0);
    EXPECT_EQ(read(slot.save), ram + staged);
  }
}

TEST(SaveStage, MissingClockSynthesized) {
  const std::string ram = gb_fixture::pattern(32768, 1);
  slot_fixture slot(gb_fixture::rom(0x10, 3), ram);
  testing::internal::CaptureStdout();
  ASSERT_EQ(slot.prepare(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "N64 Runtime: synthesized missing MBC3 RTC trailer for " + slot.save + "\n");
  EXPECT_EQ(slot.files(), staged_with_clock);
  const std::string staged = read(slot.save + ".mupen.rtc");
  EXPECT_EQ(rtc_trailer_valid(bytes(staged)), 1);
  ASSERT_EQ(transfer_pak_save_stage_finalize(&slot.stage), 0);
  EXPECT_EQ(read(slot.save), ram + staged);

  // A clock cart without RAM and an empty save: the save becomes the trailer.
  slot_fixture no_ram(gb_fixture::rom(0x0F, 0), "");
  testing::internal::CaptureStdout();
  ASSERT_EQ(no_ram.prepare(), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(read(no_ram.save + ".mupen"), "");
  ASSERT_EQ(transfer_pak_save_stage_finalize(&no_ram.stage), 0);
  EXPECT_EQ(read(no_ram.save).size(), 48u);
}

TEST(SaveStage, ForeignTailsCarriedUnchanged) {
  const std::string ram = gb_fixture::pattern(32768, 1);
  const std::string played = gb_fixture::pattern(32768, 2);
  // No clock on the cart: a 48-byte tail is kept aside unchecked.
  const std::string odd_tail = gb_fixture::trailer(99, 99, 99, 0xFF, ~0ull);
  slot_fixture no_clock(gb_fixture::rom(0x1B, 3), ram + odd_tail);
  ASSERT_EQ(no_clock.prepare(), 0);
  EXPECT_EQ(read(no_clock.save + ".mupen.rtc"), odd_tail);
  gb_fixture::write(no_clock.ram_path, played);
  ASSERT_EQ(transfer_pak_save_stage_finalize(&no_clock.stage), 0);
  EXPECT_EQ(read(no_clock.save), played + odd_tail);

  // A short clock trailer (16 bytes): no trailer file, the tail comes back
  // from the save itself.
  const std::string short_tail = gb_fixture::pattern(16, 7);
  slot_fixture short_clock(gb_fixture::rom(0x10, 3), ram + short_tail);
  ASSERT_EQ(short_clock.prepare(), 0);
  EXPECT_EQ(short_clock.files(), staged_files);
  gb_fixture::write(short_clock.ram_path, played);
  ASSERT_EQ(transfer_pak_save_stage_finalize(&short_clock.stage), 0);
  EXPECT_EQ(read(short_clock.save), played + short_tail);
}

TEST(SaveStage, DirectCasesStageNothing) {
  struct row {
    std::uint8_t type;
    std::uint8_t code;
    std::size_t save_size;
  };
  const row rows[] = {
      {0x1B, 3, 32768},  // exact size, no clock
      {0x10, 3, 8192},   // smaller than the RAM
      {0x1B, 0, 4096},   // no RAM code
      {0x06, 0, 512},    // MBC2: its RAM is not in the header
      {0x0F, 0, 100},    // clock cart without RAM, non-empty save
      {0x00, 0, 0},
  };
  for (const row &r : rows) {
    slot_fixture slot(gb_fixture::rom(r.type, r.code), gb_fixture::pattern(r.save_size, 4));
    ASSERT_EQ(slot.prepare(), 0) << int(r.type);
    EXPECT_EQ(std::string(slot.ram_path), slot.save);
    EXPECT_EQ(slot.stage.active, 0);
    EXPECT_EQ(slot.files(), plain_files);
    EXPECT_EQ(transfer_pak_save_stage_finalize(&slot.stage), 0);
    EXPECT_EQ(read(slot.save), gb_fixture::pattern(r.save_size, 4));
  }
}

TEST(SaveStage, PrepareFailuresLeaveNothing) {
  const std::string rom = gb_fixture::rom(0x10, 3);
  {
    slot_fixture slot(rom, "");
    fs::resize_file(slot.save, 67108865);
    EXPECT_EQ(slot.prepare(), -1);
  }
  {
    slot_fixture slot(rom, "");
    fs::remove(slot.save);
    fs::create_directory(slot.save);
    EXPECT_EQ(slot.prepare(), -1);
  }
  {
    // The RAM path does not fit the caller's buffer: staged files removed.
    slot_fixture slot(rom, gb_fixture::pattern(32816, 1));
    char small[8];
    EXPECT_EQ(transfer_pak_save_stage_prepare(&slot.stage, slot.rom.c_str(), slot.save.c_str(), small, sizeof(small)),
              -1);
    EXPECT_EQ(slot.files(), plain_files);
    EXPECT_EQ(slot.stage.active, 0);
  }
  {
    // The trailer cannot be staged (a folder holds its name): the staged
    // RAM image goes too.
    slot_fixture slot(rom, gb_fixture::pattern(32768, 1) + gb_fixture::valid_trailer());
    fs::create_directory(slot.save + ".mupen.rtc");
    EXPECT_EQ(slot.prepare(), -1);
    EXPECT_EQ(slot.files(), (std::vector<std::string>{"slot1.gbc", "slot1.sav", "slot1.sav.mupen.rtc"}));
  }
  slot_fixture slot(rom, "x");
  char path[16];
  EXPECT_EQ(transfer_pak_save_stage_prepare(nullptr, slot.rom.c_str(), slot.save.c_str(), path, sizeof(path)), -1);
  EXPECT_EQ(transfer_pak_save_stage_prepare(&slot.stage, nullptr, slot.save.c_str(), path, sizeof(path)), -1);
  EXPECT_EQ(transfer_pak_save_stage_prepare(&slot.stage, slot.rom.c_str(), nullptr, path, sizeof(path)), -1);
  EXPECT_EQ(transfer_pak_save_stage_prepare(&slot.stage, slot.rom.c_str(), slot.save.c_str(), nullptr, 16), -1);
}

TEST(SaveStage, ChangedSaveIsNotOverwrittenAndDiscardCleansUp) {
  const std::string ram = gb_fixture::pattern(32768, 1);
  const std::string clock = gb_fixture::valid_trailer();
  slot_fixture slot(gb_fixture::rom(0x10, 3), ram + clock);
  ASSERT_EQ(slot.prepare(), 0);
  gb_fixture::write(slot.ram_path, gb_fixture::pattern(32768, 2));
  const std::string changed = ram + clock + "more";
  gb_fixture::write(slot.save, changed);
  EXPECT_EQ(transfer_pak_save_stage_finalize(&slot.stage), -1);
  EXPECT_EQ(read(slot.save), changed);
  EXPECT_EQ(slot.stage.active, 1);
  EXPECT_EQ(slot.files(), staged_with_clock);
  transfer_pak_save_stage_discard(&slot.stage);
  EXPECT_EQ(slot.files(), plain_files);
  EXPECT_EQ(read(slot.save), changed);
  EXPECT_EQ(slot.stage.mupen_path[0], '\0');
  transfer_pak_save_stage_discard(nullptr);
}

// After a failed merge the run's RAM image and trailer move to the first
// free kept name; names in use (an image, or a stray trailer) are skipped
// and never replaced.
TEST(SaveStage, KeepMovesProgressToAFreeNameAndReplacesNothing) {
  const std::string ram = gb_fixture::pattern(32768, 1);
  const std::string clock = gb_fixture::valid_trailer();
  slot_fixture slot(gb_fixture::rom(0x10, 3), ram + clock);
  slot.dir.write("slot1.sav.unmerged.1", "earlier progress");
  slot.dir.write("slot1.sav.unmerged.2.rtc", "stray trailer");
  ASSERT_EQ(slot.prepare(), 0);
  const std::string progress = gb_fixture::pattern(32768, 9);
  gb_fixture::write(slot.ram_path, progress);
  char kept[1040];
  EXPECT_EQ(transfer_pak_save_stage_keep(&slot.stage, kept, sizeof(kept)), 0);
  EXPECT_EQ(std::string(kept), slot.save + ".unmerged.3");
  EXPECT_EQ(read(slot.save + ".unmerged.3"), progress);
  EXPECT_EQ(read(slot.save + ".unmerged.3.rtc"), clock);
  EXPECT_EQ(read(slot.save + ".unmerged.1"), "earlier progress");
  EXPECT_EQ(read(slot.save + ".unmerged.2.rtc"), "stray trailer");
  EXPECT_EQ(read(slot.save), ram + clock);
  EXPECT_EQ(slot.stage.active, 0);
  // Nothing is left for a discard to remove.
  transfer_pak_save_stage_discard(&slot.stage);
  EXPECT_EQ(read(slot.save + ".unmerged.3"), progress);
  EXPECT_EQ(slot.files(), (std::vector<std::string>{"slot1.gbc", "slot1.sav", "slot1.sav.unmerged.1",
                                                    "slot1.sav.unmerged.2.rtc", "slot1.sav.unmerged.3",
                                                    "slot1.sav.unmerged.3.rtc"}));

  // A stage with nothing staged keeps nothing.
  EXPECT_EQ(transfer_pak_save_stage_keep(&slot.stage, kept, sizeof(kept)), -1);
  EXPECT_EQ(kept[0], '\0');
  EXPECT_EQ(transfer_pak_save_stage_keep(nullptr, kept, sizeof(kept)), -1);
}

// With every kept name taken the staged image stays where it is, and the
// record lets go of it so teardown does not remove it.
TEST(SaveStage, KeepWithNoFreeNameLeavesTheStagedImage) {
  slot_fixture slot(gb_fixture::rom(0x1B, 1), gb_fixture::pattern(2048 + 16, 1));
  for (unsigned k = 1; k <= transfer_pak_kept_limit; ++k) {
    slot.dir.write("slot1.sav.unmerged." + std::to_string(k), "taken");
  }
  ASSERT_EQ(slot.prepare(), 0);
  gb_fixture::write(slot.ram_path, gb_fixture::pattern(2048, 7));
  char kept[1040];
  EXPECT_EQ(transfer_pak_save_stage_keep(&slot.stage, kept, sizeof(kept)), -1);
  EXPECT_EQ(std::string(kept), slot.save + ".mupen");
  transfer_pak_save_stage_discard(&slot.stage);
  EXPECT_EQ(read(slot.save + ".mupen"), gb_fixture::pattern(2048, 7));
  EXPECT_EQ(read(slot.save + ".unmerged.1"), "taken");
}

#ifndef _WIN32
// Progress is kept on file systems without RENAME_NOREPLACE or hard links
// (FUSE, VM shared folders), and a failed folder flush after the move does
// not leave the trailer behind or name the image where it no longer is.
TEST(SaveStage, KeepOnFileSystemsThatRefuseRenameFlagsLinksOrFlushes) {
  struct row {
    const char *what;
    platform::refused_call first;
    int first_error;
    platform::refused_call second;
    int second_error;
  };
  const row rows[] = {
      {"no RENAME_NOREPLACE, no hard links", platform::refused_call::rename_noreplace, EINVAL,
       platform::refused_call::hard_link, EPERM},
      {"folder flush fails", platform::refused_call::fsync, EIO, platform::refused_call::fsync, EIO},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    const std::string ram = gb_fixture::pattern(32768, 1);
    const std::string clock = gb_fixture::valid_trailer();
    slot_fixture slot(gb_fixture::rom(0x10, 3), ram + clock);
    ASSERT_EQ(slot.prepare(), 0);
    const std::string progress = gb_fixture::pattern(32768, 9);
    gb_fixture::write(slot.ram_path, progress);
    slot.dir.write("slot1.sav.unmerged.1", "earlier progress");
    const std::string expected = slot.save + ".unmerged.2";
    EXPECT_EXIT(
        {
          CHECK_IN_CHILD(platform::refuse_call(r.first, r.first_error));
          CHECK_IN_CHILD(platform::refuse_call(r.second, r.second_error));
          char kept[1040];
          CHECK_IN_CHILD(transfer_pak_save_stage_keep(&slot.stage, kept, sizeof(kept)) == 0);
          CHECK_IN_CHILD(expected == kept);
          std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(read(expected), progress);
    EXPECT_EQ(read(expected + ".rtc"), clock);
    EXPECT_EQ(read(slot.save + ".unmerged.1"), "earlier progress");
    EXPECT_FALSE(gb_fixture::exists(slot.save + ".mupen"));
    EXPECT_FALSE(gb_fixture::exists(slot.save + ".mupen.rtc"));
  }
}
#endif

TEST(SaveStage, FinalizeNeedsTheWholeStagedImage) {
  const std::string ram = gb_fixture::pattern(32768, 1);
  const std::string clock = gb_fixture::valid_trailer();
  {
    slot_fixture slot(gb_fixture::rom(0x10, 3), ram + clock);
    ASSERT_EQ(slot.prepare(), 0);
    gb_fixture::write(slot.ram_path, gb_fixture::pattern(100, 2));  // cut short
    EXPECT_EQ(transfer_pak_save_stage_finalize(&slot.stage), -1);
    EXPECT_EQ(read(slot.save), ram + clock);
    transfer_pak_save_stage_discard(&slot.stage);
    EXPECT_EQ(slot.files(), plain_files);
  }
  {
    // Missing-clock staging whose trailer file vanished: the save has no
    // tail to fall back on, so the merge fails and the save stays.
    slot_fixture slot(gb_fixture::rom(0x10, 3), ram);
    testing::internal::CaptureStdout();
    ASSERT_EQ(slot.prepare(), 0);
    testing::internal::GetCapturedStdout();
    fs::remove(slot.save + ".mupen.rtc");
    EXPECT_EQ(transfer_pak_save_stage_finalize(&slot.stage), -1);
    EXPECT_EQ(read(slot.save), ram);
    EXPECT_FALSE(gb_fixture::exists(slot.save + ".merge.part"));
  }
  {
    // A trailer file of the wrong size is passed over for the save's tail.
    slot_fixture slot(gb_fixture::rom(0x10, 3), ram + clock);
    ASSERT_EQ(slot.prepare(), 0);
    gb_fixture::write(slot.save + ".mupen.rtc", "short");
    ASSERT_EQ(transfer_pak_save_stage_finalize(&slot.stage), 0);
    EXPECT_EQ(read(slot.save), ram + clock);
  }
}

// A run that never reached its merge (killed, crashed, power cut) leaves
// its progress in the staged image only. The next staging keeps an image
// that differs from the save, with its trailer, and never writes over it;
// an image equal to the save and other leftovers are simply replaced.
TEST(SaveStage, LeftoverStagedImageIsKeptBeforeStaging) {
  const std::string ram = gb_fixture::pattern(32768, 1);
  const std::string clock = gb_fixture::valid_trailer();
  const std::string progress = gb_fixture::pattern(32768, 6);
  struct row {
    const char *what;
    std::string leftover;
    bool kept;
  };
  const row rows[] = {
      {"progress", progress, true},
      {"a cut image", progress.substr(0, 1000), true},
      {"the save's own bytes", ram, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    slot_fixture slot(gb_fixture::rom(0x10, 3), ram + clock);
    slot.dir.write("slot1.sav.unmerged.1", "earlier progress");
    gb_fixture::write(slot.save + ".mupen", r.leftover);
    gb_fixture::write(slot.save + ".mupen.rtc", "old clock");
    gb_fixture::write(slot.save + ".mupen.part", "stale part");

    // Staging alone refuses to write over progress and changes nothing.
    if (r.kept) {
      EXPECT_EQ(slot.prepare(), -1);
      EXPECT_EQ(read(slot.save + ".mupen"), r.leftover);
      EXPECT_EQ(slot.stage.active, 0);
    }
    char kept[1040];
    EXPECT_EQ(transfer_pak_save_stage_leftover(slot.rom.c_str(), slot.save.c_str(), kept, sizeof(kept)),
              r.kept ? 1 : 0);
    if (r.kept) {
      EXPECT_EQ(std::string(kept), slot.save + ".unmerged.2");
      EXPECT_EQ(read(slot.save + ".unmerged.2"), r.leftover);
      EXPECT_EQ(read(slot.save + ".unmerged.2.rtc"), "old clock");
    }
    ASSERT_EQ(slot.prepare(), 0);
    EXPECT_EQ(read(slot.save + ".mupen"), ram);
    EXPECT_EQ(read(slot.save + ".mupen.rtc"), clock);
    EXPECT_FALSE(gb_fixture::exists(slot.save + ".mupen.part"));
    EXPECT_EQ(read(slot.save), ram + clock);
    EXPECT_EQ(read(slot.save + ".unmerged.1"), "earlier progress");
  }
}

// Progress that cannot be kept (every kept name taken) stays where it is,
// and staging still refuses to write over it.
TEST(SaveStage, LeftoverThatCannotBeKeptBlocksStaging) {
  slot_fixture slot(gb_fixture::rom(0x1B, 1), gb_fixture::pattern(2048 + 16, 1));
  for (unsigned k = 1; k <= transfer_pak_kept_limit; ++k) {
    slot.dir.write("slot1.sav.unmerged." + std::to_string(k), "taken");
  }
  const std::string progress = gb_fixture::pattern(2048, 7);
  gb_fixture::write(slot.save + ".mupen", progress);
  char kept[1040];
  EXPECT_EQ(transfer_pak_save_stage_leftover(slot.rom.c_str(), slot.save.c_str(), kept, sizeof(kept)), -1);
  EXPECT_EQ(std::string(kept), slot.save + ".mupen");
  EXPECT_EQ(slot.prepare(), -1);
  EXPECT_EQ(read(slot.save + ".mupen"), progress);
  EXPECT_EQ(read(slot.save), gb_fixture::pattern(2048 + 16, 1));
  // A save that needs no staging has no staged image to keep.
  slot_fixture direct(gb_fixture::rom(0x1B, 1), gb_fixture::pattern(2048, 1));
  gb_fixture::write(direct.save + ".mupen", progress);
  EXPECT_EQ(transfer_pak_save_stage_leftover(direct.rom.c_str(), direct.save.c_str(), kept, sizeof(kept)), 0);
}

}  // namespace
