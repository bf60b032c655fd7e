// Replacing a save while another handle holds it, as a virus scanner or the
// search indexer does for a moment on Windows.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/file.h"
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

}  // namespace
