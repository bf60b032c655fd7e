// The stop-request check on any file content: only the exact nine bytes
// "S64STOP1\n" are a request; a shorter file, a longer one or a near miss
// never is.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "n64_runtime/stop_monitor.h"

namespace fs = std::filesystem;

namespace {

std::string g_dir;
std::string g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::error_code error;
  const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
  g_dir = (base / ("fuzz_stop_request-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
              .string();
  fs::create_directories(g_dir);
  g_path = g_dir + "/stop.request";
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(g_dir, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  {
    std::ofstream file(g_path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    if (!file) std::abort();
  }
  const bool expected = size == 9 && std::memcmp(data, "S64STOP1\n", 9) == 0;
  if (tessarin_n64_runtime_stop_request_present(g_path.c_str()) != expected) std::abort();
  if (tessarin_n64_runtime_stop_request_valid(data, size) != expected) std::abort();
  return 0;
}
