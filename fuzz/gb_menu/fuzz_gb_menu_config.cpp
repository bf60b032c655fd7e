// The menu's settings loader on any file content. Whatever it reads, every
// binding stays usable, the scale and SLOT1 stay in range, and what the
// save writes back loads to the same values.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "gb_menu/menu_config.h"
#include "gb_menu/menu_paths.h"
#include "gb_menu/menu_state.h"
#include "gb_runtime/key_config.h"
#include "platform/environment.h"

namespace fs = std::filesystem;

namespace {

std::string g_dir;
std::string g_input;
std::string g_saved;

void load_from(tessarin_gb_runtime_menu_state *state, const std::string &path) {
  platform::environment_set("GB_RUNTIME_KEY_CONFIG", path.c_str());
  tessarin_gb_runtime_menu_load_config_file(state);
}

// A list whose text outgrows the 256-byte field cannot come back whole.
bool list_fits(const std::int32_t list[8]) {
  char probe[1];
  return tessarin_gb_runtime_key_config_describe(list, probe, sizeof probe) < 256;
}

bool same_list(const std::int32_t a[8], const std::int32_t b[8]) {
  return !list_fits(a) || std::memcmp(a, b, 8 * sizeof a[0]) == 0;
}

// Likewise a key name past the 64-byte field.
bool same_key(std::int32_t a, std::int32_t b) {
  return a == b || std::strlen(tessarin_gb_runtime_key_config_key_name(a)) >= 64;
}

bool same_bindings(const tessarin_gb_runtime_menu_state &a, const tessarin_gb_runtime_menu_state &b) {
  return same_list(a.slot1_keys, b.slot1_keys) && same_list(a.slot2_keys, b.slot2_keys) && same_key(a.fast_key, b.fast_key) &&
         same_key(a.screenshot_key, b.screenshot_key) && same_key(a.escape_key, b.escape_key) &&
         same_key(a.turbo_hold_key, b.turbo_hold_key) && same_key(a.reset_key, b.reset_key);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::error_code error;
  const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
  g_dir = (base / ("fuzz_gb_menu_config-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
              .string();
  fs::create_directories(g_dir);
  g_input = g_dir + "/input.conf";
  g_saved = g_dir + "/saved.conf";
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(g_dir, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Each input starts from an empty device-slot table (it only fills).
  tessarin_gb_runtime_key_config_forget_device_slots();
  if (std::FILE *file = std::fopen(g_input.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  } else {
    std::abort();
  }
  auto state = std::make_unique<tessarin_gb_runtime_menu_state>();
  tessarin_gb_runtime_menu_state_init(state.get(), "127.0.0.1");
  load_from(state.get(), g_input);

  for (std::int32_t code : state->slot1_keys)
    if (code == 0) std::abort();
  for (std::int32_t code : state->slot2_keys)
    if (code == 0) std::abort();
  for (std::int32_t code :
       {state->fast_key, state->screenshot_key, state->escape_key, state->turbo_hold_key, state->reset_key})
    if (code == 0) std::abort();
  if (state->scale > 6) std::abort();
  if (std::memchr(state->slot1, '\0', sizeof state->slot1) == nullptr) std::abort();
  if (state->slot1[0] != '\0' && !tessarin_gb_runtime_menu_rom_filename_valid(state->slot1)) std::abort();

  // Written back and read again: the same values.
  tessarin_gb_runtime_menu_refresh_key_descriptions(state.get());
  platform::environment_set("GB_RUNTIME_KEY_CONFIG", g_saved.c_str());
  if (tessarin_gb_runtime_menu_save_config_file(state.get()) != 0) std::abort();
  auto again = std::make_unique<tessarin_gb_runtime_menu_state>();
  tessarin_gb_runtime_menu_state_init(again.get(), "127.0.0.1");
  again->scale = 5;
  load_from(again.get(), g_saved);
  if (!same_bindings(*state, *again)) std::abort();
  if (again->scale != state->scale) std::abort();
  if (state->slot1[0] != '\0' && std::strcmp(state->slot1, again->slot1) != 0) std::abort();

  // The line trimmer on the same bytes as one line.
  std::string line(reinterpret_cast<const char *>(data), size);
  line = line.c_str();
  std::string copy = line;
  trim_line(copy.data());
  const std::size_t kept = std::strlen(copy.c_str());
  if (kept > line.size()) std::abort();
  if (kept > 0 && std::strchr(" \t\r\n", copy[kept - 1]) != nullptr) std::abort();
  if (kept > 0 && (copy[0] == ' ' || copy[0] == '\t')) std::abort();
  if (line.find(copy.c_str()) == std::string::npos) std::abort();
  return 0;
}
