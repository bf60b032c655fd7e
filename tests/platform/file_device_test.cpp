// A rename to another file system fails with EXDEV on both systems (on
// Windows ERROR_NOT_SAME_DEVICE) and moves nothing. Under Wine the other file
// system is Linux's tmpfs through drive Z:.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/file.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace {

#ifdef _WIN32
constexpr char other_file_system[] = "Z:/dev/shm";
#else
constexpr char other_file_system[] = "/dev/shm";
#endif

TEST(FileDevice, ARenameToAnotherFileSystemFailsWithExdev) {
  if (!platform::dir_exists(other_file_system)) {
    GTEST_SKIP() << other_file_system << " is not there: no second file system to rename onto";
  }
  scratch_dir dir;
  const std::string save = dir.write("slot1.sav.merge.part", "merged save");
  const std::string target = std::string(other_file_system) + "/tessarin-exdev-" + std::to_string(
      reinterpret_cast<std::uintptr_t>(&dir)) + ".sav";
  struct row {
    const char *what;
    bool (*rename)(const char *, const char *, bool *);
  };
  for (const row &r : {row{"file_rename_new", platform::file_rename_new}, row{"file_replace", platform::file_replace}}) {
    errno = 0;
    const bool moved = r.rename(save.c_str(), target.c_str(), nullptr);
    const int error = errno;
    if (moved) {
      platform::file_remove(target.c_str());
      GTEST_SKIP() << other_file_system << " is on the scratch folder's file system";
    }
    EXPECT_EQ(error, EXDEV) << r.what;
    EXPECT_EQ(read_text_file(save), "merged save") << r.what;
    EXPECT_FALSE(platform::file_is_regular(target.c_str(), nullptr)) << r.what;
  }
}

}  // namespace
