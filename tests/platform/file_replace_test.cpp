// Replacing and renaming a save while another handle holds it, as a virus
// scanner or the search indexer does for a moment on Windows; renaming on
// file systems that refuse RENAME_NOREPLACE and hard links; a folder flush
// that fails after the rename.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/call_refusal.h"
#include "platform/file.h"
#include "tests/support/child_check.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace {

using std::chrono::milliseconds;

// Holds `path` open for reading (the C library's open, which lets others
// read and write but not delete or replace it on Windows) for `hold`.
std::thread hold_open(const std::string &path, milliseconds hold) {
  std::FILE *file = platform::file_open(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  return std::thread([file, hold] {
    std::this_thread::sleep_for(hold);
    if (file != nullptr) std::fclose(file);
  });
}

TEST(FileReplace, SucceedsOnceABriefHoldEnds) {
  scratch_dir dir;
  const std::string save = dir.write("slot1.sav", "old save");
  const std::string part = dir.write("slot1.sav.merge.part", "merged save");
  std::thread holder = hold_open(save, milliseconds(300));
  EXPECT_TRUE(platform::file_replace(part.c_str(), save.c_str())) << "errno " << errno;
  holder.join();
  EXPECT_EQ(read_text_file(save), "merged save");
}

TEST(FileReplace, FailsCleanlyWhenTheHoldOutlastsTheRetries) {
#ifndef _WIN32
  GTEST_SKIP() << "a POSIX rename is never refused for an open handle";
#else
  scratch_dir dir;
  const std::string save = dir.write("slot1.sav", "old save");
  const std::string part = dir.write("slot1.sav.merge.part", "merged save");
  std::thread holder = hold_open(save, milliseconds(3000));
  errno = 0;
  const bool replaced = platform::file_replace(part.c_str(), save.c_str());
  const int error = errno;
  holder.join();
  EXPECT_FALSE(replaced);
  EXPECT_TRUE(error == EBUSY || error == EACCES) << "errno " << error;
  EXPECT_EQ(read_text_file(save), "old save");
  EXPECT_EQ(read_text_file(part), "merged save");
#endif
}

TEST(FileRenameNew, SucceedsOnceABriefHoldEnds) {
  scratch_dir dir;
  const std::string staged = dir.write("slot1.sav.mupen", "progress");
  std::thread holder = hold_open(staged, milliseconds(300));
  EXPECT_TRUE(platform::file_rename_new(staged.c_str(), dir.path("slot1.sav.unmerged.1").c_str())) << "errno " << errno;
  holder.join();
  EXPECT_EQ(read_text_file(dir.path("slot1.sav.unmerged.1")), "progress");
}

#ifdef _WIN32
TEST(FileRenameNew, WithoutTheFeaturesOfLocalFileSystems) {
  GTEST_SKIP() << "Windows has no per-process means to refuse system calls";
}
#else
// Each case runs in a child process, as a refusal cannot be lifted.

// A FUSE mount or VM shared folder: renameat2(RENAME_NOREPLACE) fails with
// EINVAL and link() with EPERM. The name is still reserved, never replaced.
TEST(FileRenameNew, WithoutTheFeaturesOfLocalFileSystems) {
  scratch_dir dir;
  const std::string from = dir.write("slot1.sav.mupen", "progress");
  const std::string taken = dir.write("slot1.sav.unmerged.1", "earlier");
  const std::string free_name = dir.path("slot1.sav.unmerged.2");
  EXPECT_EXIT(
      {
        CHECK_IN_CHILD(platform::refuse_call(platform::refused_call::rename_noreplace, EINVAL));
        CHECK_IN_CHILD(platform::refuse_call(platform::refused_call::hard_link, EPERM));
        errno = 0;
        CHECK_IN_CHILD(!platform::file_rename_new(from.c_str(), taken.c_str()) && errno == EEXIST);
        CHECK_IN_CHILD(read_text_file(taken) == "earlier" && read_text_file(from) == "progress");
        bool synced = false;
        CHECK_IN_CHILD(platform::file_rename_new(from.c_str(), free_name.c_str(), &synced) && synced);
        CHECK_IN_CHILD(read_text_file(free_name) == "progress");
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_text_file(free_name), "progress");
  EXPECT_EQ(read_text_file(taken), "earlier");
}

// The rename is done and only the folder's flush failed: the file is at its
// new name and the call says so, with `synced` false.
TEST(FileRename, AFailedFolderFlushIsNotAFailedRename) {
  scratch_dir dir;
  const std::string part = dir.write("slot1.sav.merge.part", "merged");
  const std::string save = dir.write("slot1.sav", "old");
  const std::string staged = dir.write("slot1.sav.mupen", "progress");
  const std::string kept = dir.path("slot1.sav.unmerged.1");
  EXPECT_EXIT(
      {
        CHECK_IN_CHILD(platform::refuse_call(platform::refused_call::fsync, EIO));
        bool synced = true;
        CHECK_IN_CHILD(platform::file_replace(part.c_str(), save.c_str(), &synced) && !synced);
        synced = true;
        CHECK_IN_CHILD(platform::file_rename_new(staged.c_str(), kept.c_str(), &synced) && !synced);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_text_file(save), "merged");
  EXPECT_EQ(read_text_file(kept), "progress");
}
#endif

}  // namespace
