#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "n64_runtime/media_session.h"
#include "tests/support/scratch_dir.h"
#include "tests/transfer_pak/gb_fixture.h"

namespace fs = std::filesystem;
using gb_fixture::read;

namespace {

struct freed {
  void operator()(char *text) const { std::free(text); }
};
using owned_text = std::unique_ptr<char, freed>;

std::string slot_file(const scratch_dir &dir, int slot, const char *extension) {
  return dir.path("slot" + std::to_string(slot) + "." + extension);
}

// Four usable slots: MBC3 with clock (staged), MBC5 direct, MBC3 without a
// trailer (staged with a synthetic one), MBC5 with a 16-byte tail (staged).
void fill_slots(const scratch_dir &dir) {
  dir.write("slot1.gbc", gb_fixture::rom(0x10, 3));
  dir.write("slot1.sav", gb_fixture::pattern(32768, 1) + gb_fixture::valid_trailer());
  dir.write("slot2.gbc", gb_fixture::rom(0x1B, 2));
  dir.write("slot2.sav", gb_fixture::pattern(8192, 2));
  dir.write("slot3.gbc", gb_fixture::rom(0x0F, 1));
  dir.write("slot3.sav", gb_fixture::pattern(2048, 3));
  dir.write("slot4.gbc", gb_fixture::rom(0x1B, 1));
  dir.write("slot4.sav", gb_fixture::pattern(2048 + 16, 4));
}

std::unique_ptr<transfer_pak_media_session> new_session() {
  return std::make_unique<transfer_pak_media_session>(transfer_pak_media_session{});
}

TEST(MediaSession, PrepareRunAndMergeAllSlots) {
  scratch_dir dir;
  fill_slots(dir);
  const std::string clock1 = read(slot_file(dir, 1, "sav")).substr(32768);
  auto session = new_session();
  testing::internal::CaptureStdout();
  ASSERT_EQ(transfer_pak_media_session_prepare(session.get(), dir.root().c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "N64 Runtime: synthesized missing MBC3 RTC trailer for " + slot_file(dir, 3, "sav") + "\n");
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_EQ(transfer_pak_media_session_ready(session.get(), i), 1) << i;
  }
  EXPECT_EQ(transfer_pak_media_session_ready(session.get(), 4), 0);
  EXPECT_EQ(transfer_pak_media_session_ready(nullptr, 0), 0);

  // The core's view: ROM and RAM path per controller, freed by the caller.
  const std::string expected_ram[4] = {slot_file(dir, 1, "sav.mupen"), slot_file(dir, 2, "sav"),
                                       slot_file(dir, 3, "sav.mupen"), slot_file(dir, 4, "sav.mupen")};
  for (int i = 0; i < 4; ++i) {
    owned_text rom(transfer_pak_media_session_get_rom(session.get(), i));
    owned_text ram(transfer_pak_media_session_get_ram(session.get(), i));
    ASSERT_NE(rom, nullptr);
    ASSERT_NE(ram, nullptr);
    EXPECT_EQ(std::string(rom.get()), slot_file(dir, i + 1, "gbc"));
    EXPECT_EQ(std::string(ram.get()), expected_ram[i]);
    gb_fixture::write(ram.get(), gb_fixture::pattern(i == 1 ? 8192 : i == 0 ? 32768 : 2048, 10 + i));
  }
  EXPECT_EQ(transfer_pak_media_session_get_rom(session.get(), 4), nullptr);
  EXPECT_EQ(transfer_pak_media_session_get_rom(session.get(), -1), nullptr);
  EXPECT_EQ(transfer_pak_media_session_get_ram(nullptr, 0), nullptr);

  ASSERT_EQ(transfer_pak_media_session_finalize(session.get()), 0);
  EXPECT_EQ(read(slot_file(dir, 1, "sav")), gb_fixture::pattern(32768, 10) + clock1);
  EXPECT_EQ(read(slot_file(dir, 2, "sav")), gb_fixture::pattern(8192, 11));
  const std::string merged3 = read(slot_file(dir, 3, "sav"));
  EXPECT_EQ(merged3.size(), 2048u + 48u);
  EXPECT_EQ(merged3.substr(0, 2048), gb_fixture::pattern(2048, 12));
  EXPECT_EQ(read(slot_file(dir, 4, "sav")), gb_fixture::pattern(2048, 13) + gb_fixture::pattern(2048 + 16, 4).substr(2048));
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_EQ(transfer_pak_media_session_ready(session.get(), i), 0);
  }
  transfer_pak_media_session_discard(session.get());  // after a finalize: only clears
  std::size_t files = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator(dir.root())) ++files;
  EXPECT_EQ(files, 8u);
}

TEST(MediaSession, MaskAndEmptySlots) {
  scratch_dir dir;
  fill_slots(dir);
  auto session = new_session();
  EXPECT_EQ(transfer_pak_media_session_prepare_mask(session.get(), dir.root().c_str(), 0), 0);
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(transfer_pak_media_session_ready(session.get(), i), 0);

  testing::internal::CaptureStdout();
  EXPECT_EQ(transfer_pak_media_session_prepare_mask(session.get(), dir.root().c_str(), 5), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(transfer_pak_media_session_ready(session.get(), 0), 1);
  EXPECT_EQ(transfer_pak_media_session_ready(session.get(), 1), 0);
  EXPECT_EQ(transfer_pak_media_session_ready(session.get(), 2), 1);
  EXPECT_EQ(transfer_pak_media_session_ready(session.get(), 3), 0);
  EXPECT_FALSE(gb_fixture::exists(slot_file(dir, 4, "sav.mupen")));
  transfer_pak_media_session_discard(session.get());
  EXPECT_FALSE(gb_fixture::exists(slot_file(dir, 1, "sav.mupen")));
  EXPECT_FALSE(gb_fixture::exists(slot_file(dir, 3, "sav.mupen.rtc")));

  // Missing save, empty ROM, a folder for a ROM: the slot stays empty.
  fs::remove(slot_file(dir, 1, "sav"));
  gb_fixture::write(slot_file(dir, 2, "gbc"), "");
  fs::remove(slot_file(dir, 3, "gbc"));
  fs::create_directory(slot_file(dir, 3, "gbc"));
  ASSERT_EQ(transfer_pak_media_session_prepare(session.get(), dir.root().c_str()), 0);
  EXPECT_EQ(transfer_pak_media_session_ready(session.get(), 0), 0);
  EXPECT_EQ(transfer_pak_media_session_ready(session.get(), 1), 0);
  EXPECT_EQ(transfer_pak_media_session_ready(session.get(), 2), 0);
  EXPECT_EQ(transfer_pak_media_session_ready(session.get(), 3), 1);
  EXPECT_EQ(transfer_pak_media_session_get_rom(session.get(), 0), nullptr);
  EXPECT_EQ(session->rom_paths[0][0], '\0');
  transfer_pak_media_session_discard(session.get());

  EXPECT_EQ(transfer_pak_media_session_prepare(nullptr, dir.root().c_str()), -1);
  EXPECT_EQ(transfer_pak_media_session_prepare(session.get(), nullptr), -1);
  EXPECT_EQ(transfer_pak_media_session_finalize(nullptr), -1);
  // A folder name too long for the slot paths.
  const std::string long_dir(1020, 'd');
  EXPECT_EQ(transfer_pak_media_session_prepare(session.get(), long_dir.c_str()), -1);
}

TEST(MediaSession, LateStagingFailureUndoesEarlierSlots) {
  scratch_dir dir;
  fill_slots(dir);
  fs::create_directory(slot_file(dir, 3, "sav.mupen"));  // slot 3 cannot stage its RAM image
  auto session = new_session();
  EXPECT_EQ(transfer_pak_media_session_prepare(session.get(), dir.root().c_str()), -1);
  EXPECT_FALSE(gb_fixture::exists(slot_file(dir, 1, "sav.mupen")));
  EXPECT_FALSE(gb_fixture::exists(slot_file(dir, 1, "sav.mupen.rtc")));
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(transfer_pak_media_session_ready(session.get(), i), 0);
  EXPECT_EQ(session->stages[0].active, 0);
}

// A failed merge keeps the slot's old save and the run's progress beside
// it; other slots still merge. The next start says where that progress is
// and replaces none of it, through a second failure as well.
TEST(MediaSession, FailedMergesKeepProgressThroughLaterRuns) {
  scratch_dir dir;
  fill_slots(dir);
  const std::string old1 = read(slot_file(dir, 1, "sav"));
  const std::string clock1 = old1.substr(32768);
  auto session = new_session();
  testing::internal::CaptureStdout();
  ASSERT_EQ(transfer_pak_media_session_prepare(session.get(), dir.root().c_str()), 0);
  testing::internal::GetCapturedStdout();
  gb_fixture::write(slot_file(dir, 1, "sav.mupen"), gb_fixture::pattern(32768, 20));
  gb_fixture::write(slot_file(dir, 1, "sav"), old1 + "grown");  // changed during the run
  gb_fixture::write(slot_file(dir, 4, "sav.mupen"), gb_fixture::pattern(2048, 21));
  testing::internal::CaptureStderr();
  EXPECT_EQ(transfer_pak_media_session_finalize(session.get()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "N64 Runtime: slot 1 progress of this run kept at " + slot_file(dir, 1, "sav.unmerged.1") + "\n");
  EXPECT_EQ(read(slot_file(dir, 1, "sav")), old1 + "grown");
  EXPECT_EQ(read(slot_file(dir, 4, "sav")).substr(0, 2048), gb_fixture::pattern(2048, 21));
  transfer_pak_media_session_discard(session.get());
  EXPECT_EQ(read(slot_file(dir, 1, "sav.unmerged.1")), gb_fixture::pattern(32768, 20));
  EXPECT_EQ(read(slot_file(dir, 1, "sav.unmerged.1.rtc")), clock1);
  for (const auto &entry : fs::directory_iterator(dir.root())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".mupen"), std::string::npos) << name;
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
  }

  // The next run stages the old save again, says where the kept progress
  // is, and fails its merge too: both runs' progress stays.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_EQ(transfer_pak_media_session_prepare(session.get(), dir.root().c_str()), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "N64 Runtime: slot 1 has unmerged Transfer Pak progress of an earlier run at " +
                slot_file(dir, 1, "sav.unmerged.1") + " (left as it is)\n");
  gb_fixture::write(slot_file(dir, 1, "sav.mupen"), gb_fixture::pattern(32768, 30));
  gb_fixture::write(slot_file(dir, 1, "sav"), old1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(transfer_pak_media_session_finalize(session.get()), -1);
  testing::internal::GetCapturedStderr();
  transfer_pak_media_session_discard(session.get());
  EXPECT_EQ(read(slot_file(dir, 1, "sav")), old1);
  EXPECT_EQ(read(slot_file(dir, 1, "sav.unmerged.1")), gb_fixture::pattern(32768, 20));
  EXPECT_EQ(read(slot_file(dir, 1, "sav.unmerged.2")), gb_fixture::pattern(32768, 30));

  // A run that merges leaves the kept progress alone.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_EQ(transfer_pak_media_session_prepare(session.get(), dir.root().c_str()), 0);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  gb_fixture::write(slot_file(dir, 1, "sav.mupen"), gb_fixture::pattern(32768, 40));
  EXPECT_EQ(transfer_pak_media_session_finalize(session.get()), 0);
  EXPECT_EQ(read(slot_file(dir, 1, "sav")), gb_fixture::pattern(32768, 40) + clock1);
  EXPECT_EQ(read(slot_file(dir, 1, "sav.unmerged.1")), gb_fixture::pattern(32768, 20));
  EXPECT_EQ(read(slot_file(dir, 1, "sav.unmerged.2")), gb_fixture::pattern(32768, 30));
}

}  // namespace
