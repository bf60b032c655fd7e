#include "tests/n64_real/tpak_rom_support.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "test_roms/transfer_pak/report_format.h"
#include "tests/n64_real/real_session_support.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"
#include "tests/transfer_pak/gb_fixture.h"

namespace tpak_rom {
namespace {

namespace fs = std::filesystem;

unsigned byte_at(const std::string &bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

std::uint32_t be32(const std::string &bytes, std::size_t at) {
  return (std::uint32_t{byte_at(bytes, at)} << 24) | (std::uint32_t{byte_at(bytes, at + 1)} << 16) |
         (std::uint32_t{byte_at(bytes, at + 2)} << 8) | byte_at(bytes, at + 3);
}

std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    text += digits[(static_cast<unsigned char>(c) >> 4) & 15];
    text += digits[static_cast<unsigned char>(c) & 15];
  }
  return text;
}

}  // namespace

std::string rom() {
  const std::string path = test_env::bin_dir() + "/tessarin_transfer_pak_test.z64";
  return gb_fixture::exists(path) ? path : std::string();
}

bool make_data_dir(const std::string &folder) {
  std::error_code error;
  fs::create_directories(utf8_path(folder), error);
  for (const auto &entry : fs::directory_iterator(utf8_path(real_session::data_dir), error)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || extension == ".dll" || extension == ".exe" || extension == ".so") continue;
    fs::copy_file(entry.path(), utf8_path(folder) / entry.path().filename(), fs::copy_options::overwrite_existing,
                  error);
    if (error) return false;
  }
  const std::string database = gb_fixture::read(folder + "/mupen64plus.ini");
  const std::string entry = gb_fixture::read(test_env::bin_dir() + "/tessarin_transfer_pak_test.ini");
  if (error || database == "<missing>" || entry == "<missing>") return false;
  gb_fixture::write(folder + "/mupen64plus.ini", database + entry);
  return true;
}

std::vector<std::string> arguments(const std::string &root, const std::string &data_dir) {
  std::vector<std::string> args = real_session::arguments(root, rom());
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--data-dir") args[i + 1] = data_dir;
  }
  for (const char *port : {"--controller1", "--controller2", "--controller3", "--controller4"}) {
    args.insert(args.end(), {port, "keyboard"});
  }
  return args;
}

std::string cart(const std::string &title, std::uint8_t type, std::uint8_t ram_code, std::size_t size) {
  std::string bytes = gb_fixture::rom(type, ram_code, size < 0x8000 ? 0x8000 : size, 7);
  for (std::size_t i = 0; i < 16; ++i) {
    bytes[0x134 + i] = i < title.size() ? title[i] : '\0';
  }
  bytes[0x148] = 0;  // 32 KiB of ROM
  unsigned sum = 0;
  for (std::size_t at = 0x134; at <= 0x14C; ++at) {
    sum = (sum - static_cast<unsigned char>(bytes[at]) - 1) & 0xFF;
  }
  bytes[0x14D] = static_cast<char>(sum);
  return bytes;
}

report decode(const std::string &eeprom) {
  report r;
  if (eeprom.size() < tpak_report_size || eeprom.compare(0, 4, "TPKR") != 0 ||
      byte_at(eeprom, tpak_header_version) != tpak_report_version) {
    return r;
  }
  r.valid = true;
  r.complete = byte_at(eeprom, tpak_header_complete) == 1;
  r.eeprom = byte_at(eeprom, tpak_header_eeprom) == 1;
  r.run = (byte_at(eeprom, tpak_header_run) << 8) | byte_at(eeprom, tpak_header_run + 1);
  r.eeprom_retries = (byte_at(eeprom, tpak_header_retries) << 8) | byte_at(eeprom, tpak_header_retries + 1);
  r.frames = be32(eeprom, tpak_header_frames);
  for (unsigned p = 0; p < 4; ++p) {
    const std::size_t at = tpak_report_header_size + p * tpak_record_size;
    port_record &record = r.ports[p];
    record.port = byte_at(eeprom, at + tpak_record_port);
    record.kind = byte_at(eeprom, at + tpak_record_kind);
    record.flags = byte_at(eeprom, at + tpak_record_flags);
    record.pad_status = byte_at(eeprom, at + tpak_record_pad_status);
    record.power = byte_at(eeprom, at + tpak_record_power);
    record.access = byte_at(eeprom, at + tpak_record_access);
    record.mbc = byte_at(eeprom, at + tpak_record_mbc);
    record.banks = byte_at(eeprom, at + tpak_record_banks);
    const std::string title = eeprom.substr(at + tpak_record_title, 16);
    record.title = title.substr(0, title.find('\0'));
    record.cart_type = byte_at(eeprom, at + tpak_record_cart_type);
    record.ram_code = byte_at(eeprom, at + tpak_record_ram_code);
    record.checksum = byte_at(eeprom, at + tpak_record_checksum);
    record.checksum_calc = byte_at(eeprom, at + tpak_record_checksum_calc);
    record.ram_size = be32(eeprom, at + tpak_record_ram_size);
    record.first = eeprom.substr(at + tpak_record_first, 32);
    record.last = eeprom.substr(at + tpak_record_last, 32);
    record.errors = byte_at(eeprom, at + tpak_record_errors);
  }
  return r;
}

report read_report(const std::string &save_dir) {
  std::error_code error;
  for (const auto &entry : fs::directory_iterator(utf8_path(save_dir), error)) {
    if (entry.path().extension() == ".eep") {
      return decode(gb_fixture::read(utf8_string(entry.path())));
    }
  }
  return {};
}

bool wait_for_report(const std::string &save_dir, unsigned run, unsigned limit_ms, report *out) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  do {
    *out = read_report(save_dir);
    if (out->valid && out->complete && out->run == run) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

std::string pattern(unsigned port, unsigned region) {
  std::string bytes(32, '\0');
  for (unsigned i = 0; i < 32; ++i) bytes[i] = static_cast<char>(tpak_pattern_byte(port, region, i));
  return bytes;
}

std::string written(std::string ram, unsigned port) {
  ram.replace(0, 32, pattern(port, 0));
  ram.replace(ram.size() - 32, 32, pattern(port, 1));
  return ram;
}

std::string describe(const report &r) {
  std::ostringstream text;
  text << "report valid=" << r.valid << " complete=" << r.complete << " run=" << r.run << " frames=" << r.frames
       << " eeprom retries=" << r.eeprom_retries
       << "\n";
  for (const port_record &p : r.ports) {
    text << " port " << p.port << ": kind " << p.kind << " flags 0x" << std::hex << p.flags << " pad 0x"
         << p.pad_status << " power 0x" << p.power << " access 0x" << p.access << std::dec << " mbc " << p.mbc
         << " banks " << p.banks << " title '" << p.title << "' type 0x" << std::hex << p.cart_type << " ram code "
         << p.ram_code << std::dec << " ram " << p.ram_size << " errors " << p.errors << "\n  first "
         << hex(p.first) << "\n  last  " << hex(p.last) << "\n";
  }
  return text.str();
}

}  // namespace tpak_rom
