// Save staging on fuzzed cart headers, save sizes and contents, and on
// fuzzed behaviour of the core during the run. Whatever happens, the save
// is its old content or the merged one, and no staged file outlives the
// session.
//
// Input: [0] cart type, [1] RAM size code, [2] run flags, [3..5] save size
// (24-bit, cut to 140000), then the save bytes (repeated to the size).
// Flags: bit 0 ROM too short for the RAM code, bits 1-2 what the core
// writes (0 the RAM size, 1 fewer bytes, 2 more bytes, 3 nothing), bit 3
// the save grows during the run, bit 4 the staged trailer is cut, bit 5 the
// staged image is deleted, bit 6 the save's trailer gets a valid time stamp.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "n64_runtime/save_stage.h"

namespace fs = std::filesystem;

namespace {

std::string g_dir;

void check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return "<missing>";
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::size_t entries() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator(g_dir)) ++count;
  return count;
}

void clean() {
  for (const auto &entry : fs::directory_iterator(g_dir)) {
    fs::remove_all(entry.path());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The staging notice goes to standard output; keep the fuzzer's log clean.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::abort();
  }
  // A memory-backed folder where there is one: the staging syncs every file
  // to disk, which would make each iteration cost milliseconds.
  std::error_code error;
  const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
  g_dir = (base / ("fuzz_save_stage-" + std::to_string(std::rand()) + "-" +
                                        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
              .string();
  fs::create_directories(g_dir);
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(g_dir, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 6) {
    return 0;
  }
  clean();
  const std::uint8_t type = data[0];
  const std::uint8_t code = data[1];
  const std::uint8_t flags = data[2];
  const std::size_t save_size = ((std::size_t{data[3]} << 16) | (std::size_t{data[4]} << 8) | data[5]) % 140001;
  const std::uint8_t *body = data + 6;
  const std::size_t body_size = size - 6;

  std::string rom(0x150, '\x11');
  rom[0x147] = static_cast<char>(type);
  rom[0x149] = static_cast<char>(code);
  if ((flags & 1) != 0) {
    rom.resize(0x148);
  }
  std::string save(save_size, '\0');
  for (std::size_t i = 0; body_size > 0 && i < save_size; ++i) {
    save[i] = static_cast<char>(body[i % body_size]);
  }
  const std::uint32_t ram = transfer_pak_gb_ram_size((g_dir + "/none").c_str());
  check(ram == 0);
  const std::string rom_path = g_dir + "/slot1.gbc";
  const std::string save_path = g_dir + "/slot1.sav";
  write_file(rom_path, rom);
  const std::uint32_t cart_ram = transfer_pak_gb_ram_size(rom_path.c_str());
  if ((flags & 0x40) != 0 && save_size >= cart_ram + 48) {
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    const std::uint64_t stamp = now - 1000;
    for (int i = 0; i < 8; ++i) save[cart_ram + 40 + i] = static_cast<char>(stamp >> (8 * i));
  }
  write_file(save_path, save);

  transfer_pak_save_stage stage{};
  char ram_path[1024];
  const int prepared = transfer_pak_save_stage_prepare(&stage, rom_path.c_str(), save_path.c_str(), ram_path,
                                                       sizeof(ram_path));
  check(read_file(save_path) == save);
  check(prepared == 0);  // every header and size is stageable in a writable folder
  if (stage.active == 0) {
    check(save_path == ram_path);
    check(entries() == 2);
    return 0;
  }
  check(stage.ram_size == cart_ram);
  const std::string staged = read_file(ram_path);
  check(staged == save.substr(0, cart_ram));
  const std::string rtc_path = stage.rtc_path;

  // The run.
  const int core = (flags >> 1) & 3;
  std::string played(cart_ram, '\x5A');
  if (core == 1) played.resize(cart_ram / 2);
  if (core == 2) played.append(100, '\x33');
  if (core != 3) write_file(ram_path, played);
  if ((flags & 8) != 0) write_file(save_path, save + "x");
  if ((flags & 0x10) != 0 && !rtc_path.empty()) write_file(rtc_path, "cut");
  if ((flags & 0x20) != 0) fs::remove(ram_path);
  const std::string before = read_file(save_path);
  const std::string ram_now = read_file(ram_path);

  const std::uint32_t target = stage.target_size;
  const int merged = transfer_pak_save_stage_finalize(&stage);
  const std::string after = read_file(save_path);
  if (merged == 0) {
    check(stage.active == 0);
    check(after.size() == target);
    check(after.compare(0, cart_ram, ram_now, 0, cart_ram) == 0);
    check(entries() == 2);
  } else {
    check(after == before);
    check(stage.active == 1);
    transfer_pak_save_stage_discard(&stage);
    check(read_file(save_path) == before);
    check(entries() == 2);
  }
  return 0;
}
