// Synthesized Game Boy carts, saves and clock trailers for the Transfer Pak
// tests.
#pragma once

#include <cstdint>
#include <string>

namespace gb_fixture {

// A ROM image of `size` bytes (at least the 336-byte header) with the
// cartridge type at 0x147 and the RAM size code at 0x149; the other bytes
// follow a pattern seeded by `seed`.
std::string rom(std::uint8_t type, std::uint8_t ram_code, std::size_t size = 0x8000, unsigned seed = 1);

// `size` bytes of a pattern seeded by `seed` (never all zero).
std::string pattern(std::size_t size, unsigned seed);

// A 48-byte clock trailer with the given registers (latched copies equal)
// and time stamp.
std::string trailer(std::uint8_t seconds, std::uint8_t minutes, std::uint8_t hours, std::uint8_t day_high,
                    std::uint64_t stamp);

// A valid trailer stamped one day before now.
std::string valid_trailer();

// Seconds since 1970 now.
std::uint64_t now();

// Whole file content, or "<missing>" when it cannot be opened.
std::string read(const std::string &path);

// Writes `bytes` to path, replacing it.
void write(const std::string &path, const std::string &bytes);

bool exists(const std::string &path);

}  // namespace gb_fixture
