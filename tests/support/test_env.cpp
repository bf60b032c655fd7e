/*
 * Finds test inputs. The build and source folders come from environment variables and fall back to
 * defaults compiled in; program, library and test_rom build their paths under these, while
 * real_core checks fixed system paths.
 */
#include "tests/support/test_env.h"

#include <cstdlib>
#include <filesystem>

namespace test_env {
namespace {

std::string from_environment(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string bin_dir() {
  // An empty variable counts as unset, because from_environment returns empty in both cases.
  const std::string path = from_environment("TESSARIN_TEST_BIN_DIR");
  return path.empty() ? TESSARIN_TEST_BIN_DIR_DEFAULT : path;
}

std::string source_dir() {
  const std::string path = from_environment("TESSARIN_TEST_SOURCE_DIR");
  return path.empty() ? TESSARIN_TEST_SOURCE_DIR_DEFAULT : path;
}

std::string program(const char *name) {
#ifdef _WIN32
  return bin_dir() + "/" + name + ".exe";
#else
  return bin_dir() + "/" + name;
#endif
}

std::string library(const char *name) {
#ifdef _WIN32
  return bin_dir() + "/" + name + ".dll";
#else
  // For example, library("x") gives bin_dir() + "/libx.so" here and "/x.dll" on Windows.
  return bin_dir() + "/lib" + name + ".so";
#endif
}

std::string test_rom() {
  namespace fs = std::filesystem;
  std::string path = from_environment("TESSARIN_TEST_ROM");
  if (path.empty()) {
    path = source_dir() + "/../shared/roms/m64p_test_rom.v64";
  }
  std::error_code error;
  // The error_code form makes an unreadable path count as absent instead of throwing, so callers
  // see only a path or empty.
  return fs::is_regular_file(path, error) ? path : std::string();
}

std::string real_core() {
  namespace fs = std::filesystem;
  // The paths are tried in order, and the first one that is a regular file is returned.
  for (const char *candidate : {"/usr/lib/x86_64-linux-gnu/libmupen64plus.so.2", "/usr/lib/libmupen64plus.so.2"}) {
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) {
      return candidate;
    }
  }
  return {};
}

}  // namespace test_env
