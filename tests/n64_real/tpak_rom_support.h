// The Transfer Pak test ROM in tests (test_roms/transfer_pak): where it is,
// a core data folder whose ROM database marks it, Game Boy carts it can
// read, and its report decoded from the EEPROM save the core writes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tpak_rom {

// The built ROM, empty when it was not built (no MIPS cross toolchain).
std::string rom();

// Fills `folder` with every file of the real core's data folder, its
// mupen64plus.ini with the test ROM's entry appended. False on failure.
bool make_data_dir(const std::string &folder);

// The real-core arguments of a run in `root` (real_session::arguments) on
// the test ROM with the data folder `data_dir`, all four controllers on
// the keyboard (Debian's input plugin leaves an automatic port without a
// joystick unplugged).
std::vector<std::string> arguments(const std::string &root, const std::string &data_dir);

// A Game Boy ROM of `size` bytes (at least 32 KiB, the core's minimum) with
// `title`, cart type and RAM size code, and a right header checksum.
std::string cart(const std::string &title, std::uint8_t type, std::uint8_t ram_code, std::size_t size = 0x8000);

struct port_record {
  unsigned port = 0;
  unsigned kind = 0;
  unsigned flags = 0;
  unsigned pad_status = 0;
  unsigned power = 0;
  unsigned access = 0;
  unsigned mbc = 0;
  unsigned banks = 0;
  std::string title;  // up to the first NUL
  unsigned cart_type = 0;
  unsigned ram_code = 0;
  unsigned checksum = 0;
  unsigned checksum_calc = 0;
  std::uint32_t ram_size = 0;
  std::string first;  // 32 bytes
  std::string last;   // 32 bytes
  unsigned errors = 0;
};

struct report {
  bool valid = false;  // magic and version right
  bool complete = false;
  bool eeprom = false;
  unsigned run = 0;
  unsigned eeprom_retries = 0;
  std::uint32_t frames = 0;
  std::array<port_record, 4> ports;
};

report decode(const std::string &eeprom);

// The report of the single .eep file in `save_dir`; invalid when there is
// none.
report read_report(const std::string &save_dir);

// Waits until the report in `save_dir` is complete and from run `run`.
bool wait_for_report(const std::string &save_dir, unsigned run, unsigned limit_ms, report *out);

// The 32 bytes the ROM writes for `port` at RAM offset 0 (region 0) or over
// the last 32 bytes (region 1).
std::string pattern(unsigned port, unsigned region);

// `ram` as the ROM leaves it: the pattern of `port` at both ends.
std::string written(std::string ram, unsigned port);

// One line per port, for failure messages.
std::string describe(const report &r);

}  // namespace tpak_rom

#define TESSARIN_REQUIRE_TPAK_ROM(path_variable)                                                          \
  const std::string path_variable = tpak_rom::rom();                                                      \
  if (path_variable.empty()) {                                                                            \
    GTEST_SKIP() << "Transfer Pak test ROM not built (needs gcc-mips-linux-gnu and binutils-mips-linux-gnu, " \
                    "scripts/setup.sh installs them)";                                                    \
  }
