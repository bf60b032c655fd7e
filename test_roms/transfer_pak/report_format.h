/* The record the Transfer Pak test ROM leaves in the first 512 bytes of its
 * 4 Kbit EEPROM (see README.md beside this file). Shared by the ROM (MIPS,
 * freestanding C) and the tests that read the EEPROM save (C++). */
#ifndef TESSARIN_TPAK_REPORT_FORMAT_H
#define TESSARIN_TPAK_REPORT_FORMAT_H

#include <stdint.h>

enum {
  tpak_report_size = 512,
  tpak_report_header_size = 16,
  tpak_report_ports = 4,
  tpak_record_size = 124,
  tpak_report_version = 1
};

/* Header, at offset 0. */
enum {
  tpak_header_magic = 0,    /* "TPKR" */
  tpak_header_version = 4,  /* tpak_report_version */
  tpak_header_complete = 5, /* 1 once every record is in the EEPROM */
  tpak_header_ports = 6,    /* 4 */
  tpak_header_eeprom = 7,   /* 1 when the cart answered as a 4 Kbit EEPROM */
  tpak_header_run = 8,      /* big-endian 16 bits: 1 + the run of the report found at start-up */
  tpak_header_retries = 10, /* big-endian 16 bits: EEPROM blocks written again after a failed read-back */
  tpak_header_frames = 12   /* big-endian 32 bits: vertical blanks counted when the report was written */
};

/* Record of port P (1 to 4), at tpak_report_header_size + (P - 1) * tpak_record_size. */
enum {
  tpak_record_port = 0,           /* P */
  tpak_record_kind = 1,           /* enum tpak_kind */
  tpak_record_flags = 2,          /* enum tpak_flag bits */
  tpak_record_pad_status = 3,     /* third byte of the controller's status answer */
  tpak_record_power = 4,          /* Transfer Pak 0x8000 read back after power-on */
  tpak_record_access = 5,         /* Transfer Pak 0xB000 read back after access mode 1 */
  tpak_record_mbc = 6,            /* enum tpak_mbc */
  tpak_record_banks = 7,          /* 8 KiB RAM banks (1 for a 2 KiB cart) */
  tpak_record_title = 8,          /* 16 bytes: cart header 0x134 to 0x143 */
  tpak_record_cart_type = 24,     /* cart header 0x147 */
  tpak_record_rom_code = 25,      /* cart header 0x148 */
  tpak_record_ram_code = 26,      /* cart header 0x149 */
  tpak_record_checksum = 27,      /* cart header 0x14D */
  tpak_record_checksum_calc = 28, /* header checksum over 0x134 to 0x14C, computed by the ROM */
  tpak_record_ram_size = 32,      /* big-endian 32 bits: RAM bytes the ROM took from the RAM size code */
  tpak_record_first = 36,         /* 32 bytes: RAM offset 0 to 31, read before the ROM wrote */
  tpak_record_last = 68,          /* 32 bytes: the last 32 bytes of RAM, read before the ROM wrote */
  tpak_record_pad_type = 100,     /* 2 bytes: first two bytes of the controller's status answer */
  tpak_record_errors = 102        /* joybus answers that failed (no reply, bad format, bad data CRC) */
};

enum tpak_kind {
  tpak_kind_no_controller = 0,
  tpak_kind_no_pak = 1,
  tpak_kind_other_pak = 2,
  tpak_kind_transfer_pak_empty = 3,
  tpak_kind_transfer_pak_cart = 4
};

enum tpak_flag {
  tpak_flag_checksum_ok = 0x01,  /* stored header checksum equals the computed one */
  tpak_flag_ram = 0x02,          /* the cart has RAM the ROM knows how to reach */
  tpak_flag_first_ok = 0x04,     /* pattern in the first bank read back whole */
  tpak_flag_last_ok = 0x08,      /* pattern in the last bank read back whole */
  tpak_flag_unsupported = 0x20,  /* a bank controller the ROM does not drive: RAM left alone */
  tpak_flag_joybus_error = 0x40  /* at least one joybus exchange failed */
};

enum tpak_mbc { tpak_mbc_none = 0, tpak_mbc_1 = 1, tpak_mbc_3 = 3, tpak_mbc_5 = 5, tpak_mbc_other = 0xFF };

/* The pattern the ROM writes: region 0 at RAM offsets 0 to 31, region 1 at
 * the last 32 bytes of RAM; port is 1 to 4, i is 0 to 31. */
static inline uint8_t tpak_pattern_byte(unsigned port, unsigned region, unsigned i) {
  return (uint8_t)((((port - 1u) << 6) | (region << 5) | i) ^ 0xA5u);
}

#endif
