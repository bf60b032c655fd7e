#include "tests/transfer_pak/gb_fixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/scratch_dir.h"

namespace gb_fixture {

std::string pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1u;
  for (char &c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>((state >> 16) | 1u);
  }
  return bytes;
}

std::string rom(std::uint8_t type, std::uint8_t ram_code, std::size_t size, unsigned seed) {
  std::string bytes = pattern(size < 0x150 ? 0x150 : size, seed);
  bytes[0x147] = static_cast<char>(type);
  bytes[0x149] = static_cast<char>(ram_code);
  return bytes;
}

std::string trailer(std::uint8_t seconds, std::uint8_t minutes, std::uint8_t hours, std::uint8_t day_high,
                    std::uint64_t stamp) {
  std::string bytes(48, '\0');
  for (int group = 0; group < 2; ++group) {
    bytes[20 * group + 0] = static_cast<char>(seconds);
    bytes[20 * group + 4] = static_cast<char>(minutes);
    bytes[20 * group + 8] = static_cast<char>(hours);
    bytes[20 * group + 12] = static_cast<char>(0x7B);
    bytes[20 * group + 16] = static_cast<char>(day_high);
  }
  for (int i = 0; i < 8; ++i) {
    bytes[40 + i] = static_cast<char>(stamp >> (8 * i));
  }
  return bytes;
}

std::uint64_t now() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

std::string valid_trailer() { return trailer(12, 34, 5, 0x01, now() - 86400); }

std::string read(const std::string &path) {
  std::ifstream in(utf8_path(path), std::ios::binary);
  if (!in) {
    return "<missing>";
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write(const std::string &path, const std::string &bytes) {
  std::ofstream out(utf8_path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string &path) {
  std::error_code error;
  return std::filesystem::exists(utf8_path(path), error);
}

}  // namespace gb_fixture
