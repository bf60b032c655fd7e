// Crash safety measured: the Transfer Pak jobs run in a child process that
// is killed, or sees a full disk, at every file operation in turn. After
// each, every save and slot file must be whole: its old or its new content.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "n64_runtime/save_stage.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"
#include "tests/transfer_pak/gb_fixture.h"

namespace fs = std::filesystem;
using gb_fixture::read;

namespace {

// Holds how the helper ended: whether it was killed, its exit code, and its count of file
// operations.
struct outcome {
  bool killed = false;
  int code = -1;
  unsigned long long operations = 0;
};

outcome run_helper(std::vector<std::string> arguments) {
  const program_result result = run_program(test_env::program("transfer_pak_crash_helper"), arguments);
  EXPECT_TRUE(result.started);
  outcome out;
#ifdef _WIN32
  // TerminateProcess leaves an exit status, not a signal: the fault hook's 137.
  out.killed = result.exited && result.exit_code == 137;
#else
  // On POSIX, a kill means the child ended by SIGKILL instead of exiting.
  out.killed = !result.exited && result.signal == SIGKILL;
#endif
  out.code = result.exit_code;
  // rfind takes the last "operations " line; 11 is that text's length. A killed child prints
  // nothing, so operations stays 0.
  const std::size_t at = result.out.rfind("operations ");
  if (at != std::string::npos) out.operations = std::stoull(result.out.substr(at + 11));
  return out;
}

// Lists leftover work files in the folder, matched by name fragment.
std::vector<std::string> temporaries(const std::string &directory) {
  std::vector<std::string> found;
  for (const auto &entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".part") != std::string::npos || name.find(".mupen") != std::string::npos ||
        name.find(".prepare") != std::string::npos) {
      found.push_back(name);
    }
  }
  return found;
}

// --- One run of the session: stage, play, merge. -------------------------

struct session_slot {
  // rom and old_save are laid out before each run; ram is the RAM size the helper rewrites; staged
  // false means the save must come through unchanged.
  std::string rom;
  std::string old_save;
  std::size_t ram;
  bool staged;
};

std::vector<session_slot> session_slots() {
  // A 16-byte tail that is not a clock trailer, so slot 3 checks that an arbitrary tail is
  // preserved.
  const std::string tail16 = gb_fixture::pattern(16, 9);
  return {
      {gb_fixture::rom(0x10, 3), gb_fixture::pattern(32768, 1) + gb_fixture::valid_trailer(), 32768, true},
      {gb_fixture::rom(0x10, 1), gb_fixture::pattern(2048, 2), 2048, true},  // trailer synthesized
      {gb_fixture::rom(0x1B, 1), gb_fixture::pattern(2048, 3) + tail16, 2048, true},
      {gb_fixture::rom(0x1B, 2), gb_fixture::pattern(8192, 4), 8192, false},  // direct
  };
}

void lay_out_session(const std::string &directory, const std::vector<session_slot> &slots) {
  fs::remove_all(directory);
  fs::create_directories(directory);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const std::string base = directory + "/slot" + std::to_string(i + 1);
    gb_fixture::write(base + ".gbc", slots[i].rom);
    gb_fixture::write(base + ".sav", slots[i].old_save);
  }
}

// The save after a finished run: the helper's RAM followed by the old tail
// (or, where the save had none, some valid clock trailer).
bool is_merged(const session_slot &slot, std::size_t index, const std::string &save) {
  // An unstaged slot must keep its old save byte for byte.
  if (!slot.staged) return save == slot.old_save;
  // The helper fills stage i with pattern(ram_size, 100 + i), so the first slot uses seed 100.
  const std::string ram = gb_fixture::pattern(slot.ram, 100 + static_cast<unsigned>(index));
  if (save.substr(0, slot.ram) != ram) return false;
  // When the old save is longer than the RAM, its tail must survive unchanged: slot 1 keeps its
  // trailer and slot 3 its 16 bytes.
  if (slot.old_save.size() > slot.ram) return save.substr(slot.ram) == slot.old_save.substr(slot.ram);
  // Otherwise exactly 48 bytes must follow, forming a valid trailer. Slot 2, for example, must
  // become 2048 + 48 = 2096 bytes.
  return save.size() == slot.ram + 48 &&
         rtc_trailer_valid(reinterpret_cast<const std::uint8_t *>(save.data() + slot.ram)) == 1;
}

void expect_saves_whole(const std::string &directory, const std::vector<session_slot> &slots, const std::string &when,
                        bool require_merged) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const std::string save = read(directory + "/slot" + std::to_string(i + 1) + ".sav");
    const bool merged = is_merged(slots[i], i, save);
    // After a finished run every save must be merged. After a crash each save may instead still be
    // its old content, but never a mix. ROMs must never change.
    if (require_merged) {
      EXPECT_TRUE(merged) << when << ": slot " << i + 1;
    } else {
      EXPECT_TRUE(save == slots[i].old_save || merged) << when << ": slot " << i + 1 << " is torn";
    }
    EXPECT_EQ(read(directory + "/slot" + std::to_string(i + 1) + ".gbc"), slots[i].rom) << when;
  }
}

TEST(CrashSafety, SessionKilledAtEveryFileOperation) {
  scratch_dir scratch;
  const std::string directory = scratch.path("storage");
  const auto slots = session_slots();

  lay_out_session(directory, slots);
  // The unfaulted run counts N file operations, and the loop then kills the child at each of 1 to
  // N.
  const outcome clean = run_helper({"session", directory, "none", "0"});
  ASSERT_EQ(clean.code, 0);
  ASSERT_GT(clean.operations, 0u);
  expect_saves_whole(directory, slots, "clean run", true);
  EXPECT_TRUE(temporaries(directory).empty());

  unsigned long long kills = 0;
  for (unsigned long long at = 1; at <= clean.operations; ++at) {
    const std::string when = "killed at operation " + std::to_string(at);
    lay_out_session(directory, slots);
    const outcome killed = run_helper({"session", directory, "kill", std::to_string(at)});
    // The fault must land at every counted operation.
    ASSERT_TRUE(killed.killed) << when;
    ++kills;
    expect_saves_whole(directory, slots, when, false);
    // The next run starts over from what the crash left and cleans up.
    const outcome again = run_helper({"session", directory, "none", "0"});
    EXPECT_EQ(again.code, 0) << when;
    expect_saves_whole(directory, slots, when + ", then rerun", true);
    EXPECT_EQ(temporaries(directory), std::vector<std::string>{}) << when;
  }
  // Operation N + 1 is past the last one, so the child must finish without being killed, which
  // shows that N counted them all.
  const outcome past_end = run_helper({"session", directory, "kill", std::to_string(clean.operations + 1)});
  EXPECT_FALSE(past_end.killed);
  std::cout << "session: " << kills << " kill points tried" << std::endl;
  RecordProperty("session_kill_points", static_cast<int>(kills));
}

TEST(CrashSafety, SessionOnAFullDisk) {
  scratch_dir scratch;
  const std::string directory = scratch.path("storage");
  const auto slots = session_slots();
  lay_out_session(directory, slots);
  const outcome clean = run_helper({"session", directory, "none", "0"});
  ASSERT_EQ(clean.code, 0);

  unsigned failures = 0;
  for (unsigned long long at = 1; at <= clean.operations; ++at) {
    const std::string when = "disk full from operation " + std::to_string(at);
    lay_out_session(directory, slots);
    // From operation `at` on, writes report a full disk. The child must exit normally with 0, 2 or
    // 3, and even a failed run must leave whole saves and no temporaries.
    const outcome full = run_helper({"session", directory, "nospace", std::to_string(at)});
    ASSERT_FALSE(full.killed) << when;
    EXPECT_TRUE(full.code == 0 || full.code == 2 || full.code == 3) << when;
    failures += full.code != 0 ? 1u : 0u;
    expect_saves_whole(directory, slots, when, false);
    EXPECT_EQ(temporaries(directory), std::vector<std::string>{}) << when;
  }
  // At least one point has to fail, showing the fault took effect.
  EXPECT_GT(failures, 0u);
  std::cout << "session: " << clean.operations << " full-disk points tried, " << failures << " failed cleanly"
            << std::endl;
}

// --- Slot preparation: putting another cart into a slot. -----------------

struct slot_state {
  std::string rom;     // slot1.gbc, "<missing>" when absent
  std::string save;    // slot1.sav
  std::string source;  // slot1.source, "<missing>" when absent
};

slot_state read_slot(const std::string &work) {
  return {read(work + "/slots/slot1.gbc"), read(work + "/slots/slot1.sav"), read(work + "/slots/slot1.source")};
}

// Each cart has a different ROM. A's own save in roms differs from the working save laid out in
// the slot.
const std::string rom_a = gb_fixture::rom(0x1B, 3, 40000, 1);
const std::string rom_b = gb_fixture::rom(0x1B, 2, 20000, 2);
const std::string rom_c = gb_fixture::rom(0x1B, 3, 16384, 3);

// Slot 1 holds cart A with play since it was put in.
void lay_out_slot(const std::string &work) {
  // Each run starts from the same layout, with slot 1 holding A.
  fs::remove_all(work);
  fs::create_directories(work + "/roms");
  fs::create_directories(work + "/slots");
  gb_fixture::write(work + "/roms/A.gb", rom_a);
  gb_fixture::write(work + "/roms/A.sav", "A's own save");
  gb_fixture::write(work + "/roms/B.gb", rom_b);
  gb_fixture::write(work + "/roms/B.sav", gb_fixture::pattern(8192, 5));
  gb_fixture::write(work + "/roms/C.gb", rom_c);
  gb_fixture::write(work + "/slots/slot1.gbc", rom_a);
  gb_fixture::write(work + "/slots/slot1.sav", "A played in the slot");
  gb_fixture::write(work + "/slots/slot1.source", "roms/A.gb\n");
}

// Every file is its old or new content (ROM and owner may be missing for a
// moment), and a present ROM or owner always belongs with the save.
void expect_slot_whole(const slot_state &now, const slot_state &before, const slot_state &after,
                       const std::string &when) {
  // The save may be only the old or the new content. The ROM and source may also be missing
  // between steps.
  EXPECT_TRUE(now.save == before.save || now.save == after.save) << when << ": save torn";
  EXPECT_TRUE(now.rom == before.rom || now.rom == after.rom || now.rom == "<missing>") << when << ": ROM torn";
  EXPECT_TRUE(now.source == before.source || now.source == after.source || now.source == "<missing>")
      << when << ": owner torn";
  // Pairing checks apply only when the save changes. The "-" transition, for example, keeps the
  // save, so only the torn checks apply there.
  if (before.save != after.save) {
    const bool new_save = now.save == after.save;
    // A present ROM that differs between carts must be the new one exactly when the save is new.
    if (now.rom != "<missing>" && before.rom != after.rom) {
      EXPECT_EQ(now.rom == after.rom, new_save) << when << ": ROM and save of different carts";
    }
    if (now.source != "<missing>" && before.source != after.source) {
      EXPECT_EQ(now.source == after.source, new_save) << when << ": owner and save of different carts";
    }
    // The source must never still name the old cart over the new cart's save.
    if (now.source == before.source && before.source != after.source) {
      EXPECT_FALSE(new_save) << when << ": old owner on the new save";
    }
  }
}

TEST(CrashSafety, SlotPreparationKilledAtEveryFileOperation) {
  scratch_dir scratch;
  const std::string work = scratch.path("work");
  // Matches what lay_out_slot writes into slot 1.
  const slot_state before{rom_a, "A played in the slot", "roms/A.gb\n"};
  struct transition {
    const char *cart;
    slot_state after;
  };
  // B brings its own save, C gets a 32768-byte blank, A again keeps the played save, and "-"
  // removes the ROM but keeps the save and source.
  const transition transitions[] = {
      {"roms/B.gb", {rom_b, gb_fixture::pattern(8192, 5), "roms/B.gb\n"}},
      {"roms/C.gb", {rom_c, std::string(32768, '\0'), "roms/C.gb\n"}},
      {"roms/A.gb", before},                                               // same cart: save kept
      {"-", {"<missing>", "A played in the slot", "roms/A.gb\n"}},        // cart taken out
  };
  unsigned long long kills = 0;
  unsigned long long full_disk = 0;
  for (const transition &t : transitions) {
    lay_out_slot(work);
    // Checks the final state of a clean run and counts its operations.
    const outcome clean = run_helper({"slot", work, "none", "0", t.cart});
    ASSERT_EQ(clean.code, 0) << t.cart;
    const slot_state done = read_slot(work);
    EXPECT_EQ(done.rom, t.after.rom) << t.cart;
    EXPECT_EQ(done.save, t.after.save) << t.cart;
    EXPECT_EQ(done.source, t.after.source) << t.cart;

    for (unsigned long long at = 1; at <= clean.operations; ++at) {
      const std::string when = std::string(t.cart) + " killed at operation " + std::to_string(at);
      lay_out_slot(work);
      // Kills at each operation, then checks that a fault-free rerun completes the same
      // transition.
      ASSERT_TRUE(run_helper({"slot", work, "kill", std::to_string(at), t.cart}).killed) << when;
      ++kills;
      expect_slot_whole(read_slot(work), before, t.after, when);
      // Doing it again finishes the job and leaves no work files.
      EXPECT_EQ(run_helper({"slot", work, "none", "0", t.cart}).code, 0) << when;
      const slot_state redone = read_slot(work);
      EXPECT_EQ(redone.rom, t.after.rom) << when;
      EXPECT_EQ(redone.save, t.after.save) << when;
      EXPECT_EQ(redone.source, t.after.source) << when;
      EXPECT_EQ(temporaries(work + "/slots"), std::vector<std::string>{}) << when;

      lay_out_slot(work);
      // Starting from a fresh layout, the disk is full from the same operation. Exit 0 or 4 is
      // allowed, but the slot must stay whole with no work files.
      const outcome full = run_helper({"slot", work, "nospace", std::to_string(at), t.cart});
      ++full_disk;
      EXPECT_TRUE(full.code == 0 || full.code == 4) << when;
      expect_slot_whole(read_slot(work), before, t.after, "disk full: " + when);
      EXPECT_EQ(temporaries(work + "/slots"), std::vector<std::string>{}) << "disk full: " << when;
    }
  }
  std::cout << "slot preparation: " << kills << " kill points and " << full_disk << " full-disk points tried"
            << std::endl;
  // Only the kill count is recorded as a test property.
  RecordProperty("slot_kill_points", static_cast<int>(kills));
}

}  // namespace
