// The whole runtime killed at any moment of a file-mode session, the fake
// core rewriting the carts' RAM on every frame: before, during and after the
// run, inside the merge and the teardown, and with the disk filling at any
// file operation. Whatever happens, each slot save holds its old content or
// the merged content of the run, never a mix, and the progress of a run whose
// merge failed is still on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "tests/n64_session/session_harness.h"
#include "tests/support/run_program.h"
#include "tests/support/test_env.h"
#include "tests/transfer_pak/gb_fixture.h"

namespace {

namespace fs = std::filesystem;
using session_test::session_setup;

// Two staged slots: an MBC3 cart with a clock trailer, and a cart whose save
// carries 16 foreign bytes after its RAM image.
struct slot_case {
  const char *name;  // "slot1" or "slot2"
  std::uint8_t type;
  std::uint8_t ram_code;
  std::size_t ram_size;
};
constexpr slot_case slots[] = {{"slot1", 0x10, 3, 32768}, {"slot2", 0x1B, 2, 8192}};

struct campaign_figures {
  int points = 0;
  int saves_checked = 0;
  int mixed = 0;
  int merged = 0;
  int kept = 0;             // after a failed merge
  int kept_after_kill = 0;  // by the next start, after a killed run
};

struct campaign_run {
  session_setup setup;
  std::string storage;
  std::vector<std::string> old_saves;

  campaign_run() {
    setup.program = test_env::program("tessarin_n64_runtime_frontend_faults");
    setup.frame = "24";
    storage = setup.scratch.path("storage");
    fs::create_directories(storage);
    for (const slot_case &slot : slots) {
      gb_fixture::write(storage + "/" + slot.name + ".gbc", gb_fixture::rom(slot.type, slot.ram_code));
      const std::string tail =
          slot.type == 0x10 ? gb_fixture::valid_trailer() : gb_fixture::pattern(16, 77);
      old_saves.push_back(gb_fixture::pattern(slot.ram_size, 5) + tail);
      gb_fixture::write(storage + "/" + slot.name + ".sav", old_saves.back());
    }
    setup.extra_arguments = {"--transfer-storage", storage};
    setup.environment = {"FAKE_GB_RAM_REWRITE=1", "FAKE_FRAME_MS=1"};
  }
};

// A RAM image the fake core wrote whole: one byte value from 1 to 250.
bool whole_rewrite(const std::string &ram) {
  if (ram.empty() || ram[0] == 0 || static_cast<unsigned char>(ram[0]) > 250) return false;
  return ram.find_first_not_of(ram[0]) == std::string::npos;
}

// Checks every slot after one run; `exit_code` -1 for a killed run.
void check_slots(const campaign_run &run, int exit_code, const std::string &point, campaign_figures *figures) {
  for (std::size_t i = 0; i < std::size(slots); ++i) {
    const slot_case &slot = slots[i];
    const std::string save_path = run.storage + "/" + slot.name + ".sav";
    const std::string save = gb_fixture::read(save_path);
    const std::string &old = run.old_saves[i];
    ++figures->saves_checked;
    bool merged = false;
    if (save != old) {
      merged = save.size() == old.size() && save.compare(slot.ram_size, std::string::npos, old, slot.ram_size) == 0 &&
               whole_rewrite(save.substr(0, slot.ram_size));
      if (!merged) {
        ++figures->mixed;
        ADD_FAILURE() << point << ": " << slot.name << ".sav is neither its old nor a merged content";
        continue;
      }
      ++figures->merged;
    }
    if (exit_code != 13 || merged) continue;
    // The merge of this slot failed: the run's progress is kept beside it.
    const std::string kept = gb_fixture::read(save_path + ".unmerged.1");
    if (whole_rewrite(kept) && kept.size() == slot.ram_size) {
      ++figures->kept;
    } else {
      ADD_FAILURE() << point << ": " << slot.name << " lost the progress of a run whose merge failed";
    }
  }
}

// After a killed run: the progress the core wrote into a staged image
// while the save kept its old content must be kept by the next start, which
// then plays and merges as any run does.
void check_next_start_keeps(campaign_run &run, const std::string &point, campaign_figures *figures) {
  std::vector<std::string> progress(std::size(slots));
  bool any = false;
  for (std::size_t i = 0; i < std::size(slots); ++i) {
    const std::string save_path = run.storage + "/" + slots[i].name + ".sav";
    const std::string staged = gb_fixture::read(save_path + ".mupen");
    if (gb_fixture::read(save_path) == run.old_saves[i] && staged.size() == slots[i].ram_size &&
        staged != run.old_saves[i].substr(0, slots[i].ram_size)) {
      progress[i] = staged;
      any = true;
    }
  }
  if (!any) return;
  std::erase_if(run.setup.environment,
                [](const std::string &entry) { return entry.rfind("TESSARIN_TEST_FILE_FAULT=", 0) == 0; });
  const program_result next = run.setup.run();
  ASSERT_EQ(next.exit_code, 0) << point << ", next start: " << describe_run(next);
  for (std::size_t i = 0; i < std::size(slots); ++i) {
    if (progress[i].empty()) continue;
    const std::string kept_path = run.storage + "/" + slots[i].name + ".sav.unmerged.1";
    if (gb_fixture::read(kept_path) == progress[i]) {
      ++figures->kept_after_kill;
      EXPECT_NE(next.err.find("progress of an earlier run that did not end kept at " + kept_path), std::string::npos)
          << point << ": " << next.err;
    } else {
      ADD_FAILURE() << point << ": the next start lost " << slots[i].name << "'s progress of the killed run";
    }
    const std::string save = gb_fixture::read(run.storage + "/" + slots[i].name + ".sav");
    EXPECT_TRUE(whole_rewrite(save.substr(0, slots[i].ram_size))) << point << ": the next start did not merge";
  }
}

TEST(KillCampaign, EverySaveIsOldOrMergedAndNoProgressIsLost) {
  campaign_figures figures;

  // A clean run merges both slots; its length spaces the timed kills.
  std::uint64_t clean_ms = 0;
  {
    campaign_run run;
    const std::uint64_t start = platform::ticks_ms();
    const program_result result = run.setup.run();
    clean_ms = platform::ticks_ms() - start;
    ASSERT_EQ(result.exit_code, 0) << describe_run(result);
    campaign_figures clean;
    check_slots(run, 0, "clean run", &clean);
    ASSERT_EQ(clean.merged, 2) << "a clean run must merge both slots";
  }

  // SIGKILL at the K-th file operation of the runtime (staging, merge,
  // teardown), for every K until a run gets through them all.
  int operations = 0;
  for (int at = 1;; ++at) {
    campaign_run run;
    run.setup.environment.push_back("TESSARIN_TEST_FILE_FAULT=kill:" + std::to_string(at));
    const program_result result = run.setup.run();
    ASSERT_FALSE(result.timed_out) << describe_run(result);
    ++figures.points;
    const bool killed = !result.exited && result.signal == 9;
    check_slots(run, killed ? -1 : result.exit_code, "kill at operation " + std::to_string(at), &figures);
    if (killed) check_next_start_keeps(run, "kill at operation " + std::to_string(at), &figures);
    if (!killed) {
      EXPECT_EQ(result.exit_code, 0) << describe_run(result);
      operations = at - 1;
      break;
    }
    ASSERT_LT(at, 500) << "the runtime never got through its file operations";
  }
  EXPECT_GT(operations, 10);

  // The disk full from the K-th operation on: staging fails (nothing
  // changes), or a merge fails and its progress is kept.
  int merge_failures = 0;
  for (int at = 1; at <= operations; ++at) {
    campaign_run run;
    run.setup.environment.push_back("TESSARIN_TEST_FILE_FAULT=no_space:" + std::to_string(at));
    const program_result result = run.setup.run();
    ASSERT_FALSE(result.timed_out) << describe_run(result);
    ++figures.points;
    EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 5 || result.exit_code == 13) << describe_run(result);
    merge_failures += result.exit_code == 13 ? 1 : 0;
    check_slots(run, result.exit_code, "disk full from operation " + std::to_string(at), &figures);
  }
  EXPECT_GT(merge_failures, 0);

  // SIGKILL at moments spread over the whole run, the core rewriting the RAM
  // images as it is struck.
  constexpr int timed_points = 160;
  for (int i = 0; i < timed_points; ++i) {
    campaign_run run;
    const unsigned delay_ms = static_cast<unsigned>(clean_ms * static_cast<std::uint64_t>(i) / timed_points);
    const program_result result = run_program_bounded(
        run.setup.program, run.setup.arguments(),
        [&] {
          std::vector<std::string> env = {"FAKE_LOG=" + run.setup.log_path};
          env.insert(env.end(), run.setup.environment.begin(), run.setup.environment.end());
          return env;
        }(),
        60000, [&](background_program &program) {
          std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
          program.kill();
        });
    ASSERT_FALSE(result.timed_out) << describe_run(result);
    ++figures.points;
    const bool killed = !result.exited;
    check_slots(run, killed ? -1 : result.exit_code, "kill after " + std::to_string(delay_ms) + " ms", &figures);
    if (killed) check_next_start_keeps(run, "kill after " + std::to_string(delay_ms) + " ms", &figures);
  }

  EXPECT_EQ(figures.mixed, 0);
  EXPECT_GT(figures.kept, 0);
  EXPECT_GT(figures.kept_after_kill, 0) << "no killed run left progress to keep: the campaign missed the case";
  std::printf("kill campaign: %d points tried, %d saves checked, %d mixed saves found, %d merged, "
              "%d kept after a failed merge, %d kept by the next start after a kill "
              "(file operations per run: %d, clean run %llu ms)\n",
              figures.points, figures.saves_checked, figures.mixed, figures.merged, figures.kept,
              figures.kept_after_kill, operations, static_cast<unsigned long long>(clean_ms));
}

// A real full disk: a 120 KiB file system holds the carts, their saves and
// the staged images, but not the merged save.
TEST(KillCampaign, RealFullDiskKeepsTheProgressOfTwoFailedRuns) {
  campaign_run run;
  const std::string storage = run.storage;
  const program_result mounted = run_program("/bin/mount", {"-t", "tmpfs", "-o", "size=120k", "tmpfs", storage});
  if (mounted.exit_code != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << mounted.err;
  }
  struct unmount {
    std::string path;
    ~unmount() { run_program("/bin/umount", {path}); }
  } unmount_later{storage};
  // Only slot 1, so that its staging fits and its merge does not.
  for (const slot_case &slot : slots) {
    if (std::string(slot.name) == "slot1") {
      gb_fixture::write(storage + "/slot1.gbc", gb_fixture::rom(slot.type, slot.ram_code));
      gb_fixture::write(storage + "/slot1.sav", run.old_saves[0]);
    }
  }
  gb_fixture::write(storage + "/filler", std::string(120 * 1024 - 32768 * 3 - 4096 * 4, 'f'));
  // The first run stages and fails its merge; the second finds the disk
  // fuller still (the kept progress takes room) and fails as it starts.
  // Neither may cost the slot's save or the first run's progress.
  const std::string kept_path = storage + "/slot1.sav.unmerged.1";
  const program_result first = run.setup.run();
  ASSERT_EQ(first.exit_code, 13) << describe_run(first);
  EXPECT_NE(first.err.find("N64 Runtime: failed to merge Transfer Pak saves\n"), std::string::npos) << first.err;
  EXPECT_NE(first.err.find("N64 Runtime: slot 1 progress of this run kept at " + kept_path + "\n"), std::string::npos)
      << first.err;
  EXPECT_EQ(gb_fixture::read(storage + "/slot1.sav"), run.old_saves[0]);
  const std::string kept = gb_fixture::read(kept_path);
  EXPECT_TRUE(whole_rewrite(kept) && kept.size() == 32768) << kept_path;

  const program_result second = run.setup.run();
  EXPECT_TRUE(second.exit_code == 5 || second.exit_code == 13) << describe_run(second);
  EXPECT_NE(second.err.find("earlier run at " + kept_path + " (left as it is)"), std::string::npos) << second.err;
  EXPECT_EQ(gb_fixture::read(storage + "/slot1.sav"), run.old_saves[0]);
  EXPECT_EQ(gb_fixture::read(kept_path), kept);
  EXPECT_FALSE(gb_fixture::exists(storage + "/slot1.sav.mupen"));
  EXPECT_FALSE(gb_fixture::exists(storage + "/slot1.sav.merge.part"));
}

}  // namespace
