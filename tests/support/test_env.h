// Where tests find the built programs, test libraries and the test ROM.
#pragma once

#include <string>

namespace test_env {

// Folder of the built programs and test libraries (TESSARIN_TEST_BIN_DIR,
// else the build's own).
std::string bin_dir();

// The checkout (TESSARIN_TEST_SOURCE_DIR, else the one built from).
std::string source_dir();

// Full path of a built program, with ".exe" on Windows.
std::string program(const char *name);

// Full path of a test library built beside the programs.
std::string library(const char *name);

// The Mupen64Plus test ROM: TESSARIN_TEST_ROM, else shared/roms beside the
// checkout. Empty when absent.
std::string test_rom();

// The Debian Mupen64Plus core, empty when not installed.
std::string real_core();

}  // namespace test_env

// Skips the current test with a clear message when the ROM is absent.
#define TESSARIN_REQUIRE_TEST_ROM(path_variable)                                                   \
  const std::string path_variable = test_env::test_rom();                                          \
  if (path_variable.empty()) {                                                                     \
    GTEST_SKIP() << "test ROM not found: set TESSARIN_TEST_ROM or place shared/roms/m64p_test_rom.v64 " \
                    "beside the checkout";                                                         \
  }
