// Loading a library by path on Windows: the DLLs it imports come from its
// own folder, whatever the working folder and however the path is written.
#include "platform/dynlib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

using value_fn = int (*)();

// Copies the fixture libraries into `folder` (the dependency only when
// asked).
void place_fixture(const std::string &folder, bool with_dependency) {
  const fs::path from = utf8_path(test_env::bin_dir() + "/dynlib_fixture");
  fs::create_directories(utf8_path(folder));
  fs::copy_file(from / "dynlib_fixture_dependent.dll", utf8_path(folder) / "dynlib_fixture_dependent.dll");
  if (with_dependency) {
    fs::copy_file(from / "dynlib_fixture_dependency.dll", utf8_path(folder) / "dynlib_fixture_dependency.dll");
  }
}

std::string backslashes(std::string path) {
  for (char &c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

struct path_form {
  const char *name;
  // The path to load, given the scratch root and the library's full path.
  std::string (*path)(const std::string &full);
};

const path_form kForms[] = {
    {"full path, forward slashes", [](const std::string &full) { return full; }},
    {"full path, backslashes", [](const std::string &full) { return backslashes(full); }},
    {"relative to the working folder",
     [](const std::string &) { return std::string("../Bibliothèque 库/dynlib_fixture_dependent.dll"); }},
};

TEST(DynlibTest, ImportsComeFromTheLibrarysOwnFolder) {
  for (const path_form &form : kForms) {
    SCOPED_TRACE(form.name);
    scratch_dir scratch;
    const std::string folder = scratch.path("Bibliothèque 库");
    place_fixture(folder, true);
    fs::create_directories(utf8_path(scratch.path("elsewhere")));
    cwd_guard in_elsewhere(scratch.path("elsewhere"));

    const std::string path = form.path(folder + "/dynlib_fixture_dependent.dll");
    platform::dynlib_handle library = platform::dynlib_open(path.c_str());
    char error[64] = "";
    platform::dynlib_last_error(error, sizeof error);
    ASSERT_NE(library, nullptr) << path << ": " << error;
    const auto value = reinterpret_cast<value_fn>(platform::dynlib_symbol(library, "dynlib_fixture_value"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value(), 6401);
    platform::dynlib_close(library);
  }
}

TEST(DynlibTest, AMissingImportFailsWithTheModuleNotFoundError) {
  scratch_dir scratch;
  const std::string folder = scratch.path("alone");
  place_fixture(folder, false);
  const std::string path = folder + "/dynlib_fixture_dependent.dll";
  EXPECT_EQ(platform::dynlib_open(path.c_str()), nullptr);
  char error[64] = "";
  platform::dynlib_last_error(error, sizeof error);
  EXPECT_STREQ(error, "Windows error 126");
}

}  // namespace
