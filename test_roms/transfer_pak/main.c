/* The Transfer Pak test ROM. On each of the four controller ports it asks
 * the controller for its accessory, powers a Transfer Pak on, reads the Game
 * Boy cart's header and the first and last 32 bytes of its RAM through the
 * pak's banked window, writes a pattern into the first and the last RAM bank
 * and reads it back. What it found goes into the cart's EEPROM (README.md)
 * and onto the screen. A vertical-blank interrupt hands the RSP one
 * graphics task per frame throughout, as a game does. */
#include <stdint.h>

#include "font.h"
#include "hardware.h"
#include "report_format.h"

void *memset(void *destination, int value, unsigned length);
void *memcpy(void *destination, const void *source, unsigned length);
void exception_dispatch(uint32_t cause);
int main(void);
uint32_t cp0_status_read(void);
void cp0_status_write(uint32_t value);

/* The compiler may call these for block moves. */
void *memset(void *destination, int value, unsigned length) {
  uint8_t *d = destination;
  while (length-- > 0) *d++ = (uint8_t)value;
  return destination;
}

void *memcpy(void *destination, const void *source, unsigned length) {
  uint8_t *d = destination;
  const uint8_t *s = source;
  while (length-- > 0) *d++ = *s++;
  return destination;
}

/* ------------------------------------------------------------------ */
/* Screen: two 320x240 16-bit framebuffers and a display list of fill  */
/* rectangles, drawn by the graphics task of each frame.               */

enum { screen_width = 320, screen_height = 240, list_capacity = 6144 };

typedef struct {
  uint32_t w0;
  uint32_t w1;
} gfx_command;

static uint16_t framebuffers[2][screen_width * screen_height] __attribute__((aligned(64)));
static gfx_command display_lists[2][list_capacity] __attribute__((aligned(16)));
/* Stands in for microcode: a high-level RSP hands graphics tasks to the
 * video plugin and only looks at these bytes to tell task kinds apart. */
static uint8_t microcode_stub[0x1000] __attribute__((aligned(16)));

static volatile uint32_t vblank_count;
static volatile unsigned shown_list;
static volatile unsigned list_length[2];
static unsigned render_target;
static int task_started;

enum { command_set_color_image = 1 }; /* its framebuffer changes every frame */

static void start_graphics_task(unsigned target) {
  const unsigned list = shown_list;
  volatile gfx_command *commands = uncached(display_lists[list]);
  commands[command_set_color_image].w1 = physical(framebuffers[target]);

  volatile uint32_t *task = (volatile uint32_t *)SP_TASK_HEADER;
  task[0] = 1; /* graphics */
  task[1] = 0;
  task[2] = physical(microcode_stub);
  task[3] = sizeof microcode_stub;
  task[4] = physical(microcode_stub);
  task[5] = sizeof microcode_stub;
  task[6] = physical(microcode_stub);
  task[7] = 0x800;
  task[8] = physical(microcode_stub);
  task[9] = 0x400;
  task[10] = 0;
  task[11] = 0;
  task[12] = physical(display_lists[list]);
  task[13] = list_length[list] * (uint32_t)sizeof(gfx_command);
  task[14] = physical(microcode_stub);
  task[15] = 0;
  SP_STATUS = SP_WRITE_CLEAR_HALT | SP_WRITE_CLEAR_BROKE | SP_WRITE_CLEAR_INTERRUPT | SP_WRITE_SET_INTERRUPT_ON_BREAK;
}

static void on_vertical_blank(void) {
  vblank_count = vblank_count + 1;
  if ((SP_STATUS & SP_STATUS_HALT) == 0) {
    return; /* last frame's task still runs */
  }
  if (task_started) {
    VI_ORIGIN = physical(framebuffers[render_target]);
  }
  render_target ^= 1u;
  start_graphics_task(render_target);
  task_started = 1;
}

void exception_dispatch(uint32_t cause) {
  if ((cause & CAUSE_EXCEPTION_CODE) != 0) {
    for (;;) {
    } /* a fault: stop here, visibly (the frames stop) */
  }
  if ((MI_INTR & MI_INTR_MASK & MI_INTR_VI) != 0) {
    VI_CURRENT = 0; /* acknowledges the interrupt */
    on_vertical_blank();
  }
}

static void wait_vblanks(uint32_t count) {
  const uint32_t start = vblank_count;
  while (vblank_count - start < count) {
  }
}

static void video_start(void) {
  VI_STATUS = 0x0000320E; /* 16-bit colour, resampling */
  VI_ORIGIN = physical(framebuffers[0]);
  VI_WIDTH = screen_width;
  VI_V_INTR = 2;
  VI_BURST = 0x03E52239;
  VI_V_SYNC = 0x0000020D;
  VI_H_SYNC = 0x00000C15;
  VI_LEAP = 0x0C150C15;
  VI_H_START = 0x006C02EC;
  VI_V_START = 0x002501FF;
  VI_V_BURST = 0x000E0204;
  VI_X_SCALE = 0x00000200;
  VI_Y_SCALE = 0x00000400;
}

static void interrupts_start(void) {
  MI_INTR_MASK = MI_MASK_CLEAR_ALL;
  MI_INTR_MASK = MI_MASK_SET_VI;
  cp0_status_write(cp0_status_read() | STATUS_IE | STATUS_IM_RCP);
}

/* Display list under construction. */
typedef struct {
  volatile gfx_command *commands;
  unsigned length;
} list_builder;

static void emit(list_builder *b, uint32_t w0, uint32_t w1) {
  /* Two commands stay free for the end of the list. */
  if (b->length + 2 < list_capacity) {
    b->commands[b->length].w0 = w0;
    b->commands[b->length].w1 = w1;
    b->length++;
  }
}

static uint32_t fill_colour(unsigned r, unsigned g, unsigned b) {
  const uint32_t pixel = ((r >> 3) << 11) | ((g >> 3) << 6) | ((b >> 3) << 1) | 1u;
  return (pixel << 16) | pixel;
}

static void set_fill_colour(list_builder *b, uint32_t colour) {
  emit(b, 0xE7000000u, 0); /* pipe sync */
  emit(b, 0xF7000000u, colour);
}

/* Fill mode: the lower right corner is inclusive. */
static void fill_rect(list_builder *b, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
  emit(b, 0xF6000000u | ((x1 * 4u) << 12) | (y1 * 4u), ((x0 * 4u) << 12) | (y0 * 4u));
}

static void list_begin(list_builder *b, unsigned index, uint32_t background) {
  b->commands = uncached(display_lists[index]);
  b->length = 0;
  emit(b, 0xE7000000u, 0);                                  /* pipe sync */
  emit(b, 0xFF10013Fu, physical(framebuffers[0]));          /* colour image: RGBA 16-bit, 320 wide */
  emit(b, 0xED000000u, ((screen_width * 4u) << 12) | (screen_height * 4u)); /* scissor */
  /* One pixel in one-cycle mode first: rice sets its vertex arrays up for
   * the combiner modes only, and draws nothing in fill mode before that. */
  emit(b, 0xEF000000u, 0); /* other modes: one cycle */
  fill_rect(b, 0, 0, 0, 0);
  emit(b, 0xE7000000u, 0);
  emit(b, 0xEF300000u, 0); /* other modes: fill */
  set_fill_colour(b, background);
  fill_rect(b, 0, 0, screen_width - 1, screen_height - 1);
}

static void list_end(list_builder *b, unsigned index) {
  b->commands[b->length].w0 = 0xE9000000u; /* full sync */
  b->commands[b->length].w1 = 0;
  b->commands[b->length + 1].w0 = 0xDF000000u; /* end of list */
  b->commands[b->length + 1].w1 = 0;
  list_length[index] = b->length + 2;
}

/* One character as rectangles: runs of lit cells in a row, stretched down
 * while the rows below repeat them. */
static void draw_char(list_builder *b, unsigned x, unsigned y, char c) {
  unsigned code = (unsigned char)c;
  if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
  if (code < 32 || code > 127) code = '?';
  const unsigned char *rows = font_rows[code - 32];
  for (unsigned row = 0; row < 7; ++row) {
    unsigned bits = rows[row];
    for (unsigned column = 0; column < 5;) {
      if ((bits & (0x10u >> column)) == 0) {
        ++column;
        continue;
      }
      unsigned end = column;
      while (end + 1 < 5 && (bits & (0x10u >> (end + 1))) != 0) ++end;
      const unsigned run = ((0x1Fu >> column) & ~(0x1Fu >> (end + 1))) & 0x1Fu;
      /* Already drawn as part of the row above's rectangle? */
      int continued = 0;
      if (row > 0) {
        const unsigned above = rows[row - 1];
        const int starts = column == 0 || (above & (0x10u >> (column - 1))) == 0;
        const int ends = end == 4 || (above & (0x10u >> (end + 1))) == 0;
        continued = (above & run) == run && starts && ends;
      }
      if (!continued) {
        unsigned bottom = row;
        while (bottom + 1 < 7) {
          const unsigned below = rows[bottom + 1];
          const int starts = column == 0 || (below & (0x10u >> (column - 1))) == 0;
          const int ends = end == 4 || (below & (0x10u >> (end + 1))) == 0;
          if ((below & run) != run || !starts || !ends) break;
          ++bottom;
        }
        fill_rect(b, x + column, y + row, x + end, y + bottom);
      }
      column = end + 1;
    }
  }
}

static void draw_text(list_builder *b, unsigned x, unsigned y, const char *text) {
  for (; *text != '\0' && x + 5 <= screen_width; ++text, x += 6) {
    if (*text != ' ') draw_char(b, x, y, *text);
  }
}

/* ------------------------------------------------------------------ */
/* Text of the screen.                                                 */

typedef struct {
  char text[64];
  unsigned length;
} line;

static void put(line *l, const char *text) {
  while (*text != '\0' && l->length + 1 < sizeof l->text) l->text[l->length++] = *text++;
  l->text[l->length] = '\0';
}

static void put_char(line *l, char c) {
  const char text[2] = {c, '\0'};
  put(l, text);
}

static void put_hex(line *l, unsigned value) {
  static const char digits[] = "0123456789ABCDEF";
  put_char(l, digits[(value >> 4) & 15u]);
  put_char(l, digits[value & 15u]);
}

static void put_decimal(line *l, uint32_t value) {
  char digits[12];
  unsigned n = 0;
  do {
    digits[n++] = (char)('0' + value % 10u);
    value /= 10u;
  } while (value != 0 && n < sizeof digits);
  while (n > 0) put_char(l, digits[--n]);
}

/* ------------------------------------------------------------------ */
/* Joybus through the PIF.                                             */

static uint8_t pif_block[64] __attribute__((aligned(16)));
static unsigned joybus_errors;

static void si_wait(void) {
  while ((SI_STATUS & SI_STATUS_BUSY) != 0) {
  }
}

/* Sends the PIF block and reads the answers back into it. */
static void pif_exchange(void) {
  si_wait();
  SI_DRAM_ADDR = physical(pif_block);
  SI_PIF_ADDR_WR64B = PIF_RAM_PHYSICAL;
  si_wait();
  SI_DRAM_ADDR = physical(pif_block);
  SI_PIF_ADDR_RD64B = PIF_RAM_PHYSICAL;
  si_wait();
  SI_STATUS = 0; /* acknowledges the SI interrupt */
}

/* Lays out one command for `channel` (0 to 3 the controllers, 4 the cart),
 * the channels before it skipped. Returns its send-count byte; the command
 * follows two bytes on, the answer after the command. */
static volatile uint8_t *joybus_command(unsigned channel, unsigned send, unsigned receive) {
  volatile uint8_t *block = uncached(pif_block);
  for (unsigned i = 0; i < 64; ++i) block[i] = 0;
  unsigned at = 0;
  for (unsigned c = 0; c < channel; ++c) block[at++] = 0x00;
  volatile uint8_t *command = block + at;
  command[0] = (uint8_t)send;
  command[1] = (uint8_t)receive;
  for (unsigned i = 0; i < receive; ++i) command[2 + send + i] = 0xFF;
  command[2 + send + receive] = 0xFE; /* end of commands */
  block[63] = 0x01;                    /* run the commands */
  return command;
}

/* The answer arrived: no "no device" (0x80) or "bad length" (0x40) bit. */
static int answered(volatile const uint8_t *command) { return (command[1] & 0xC0u) == 0; }

/* 5-bit check of a pak address's upper 11 bits: polynomial x^5+x^4+x^2+1,
 * the bits most significant first, followed by five zero bits. */
static unsigned address_crc(uint16_t address) {
  unsigned crc = 0;
  for (int bit = 15; bit >= 0; --bit) {
    const unsigned in = bit >= 5 ? (address >> bit) & 1u : 0u;
    const unsigned top = (crc >> 4) & 1u;
    crc = ((crc << 1) | in) & 0x1Fu;
    if (top) crc ^= 0x15u;
  }
  return crc;
}

/* 8-bit check of a 32-byte pak block: polynomial x^8+x^7+x^2+1, the bits
 * most significant first, followed by eight zero bits. */
static uint8_t data_crc(const uint8_t *data) {
  unsigned crc = 0;
  for (unsigned i = 0; i <= 32; ++i) {
    for (unsigned mask = 0x80; mask != 0; mask >>= 1) {
      const unsigned top = crc & 0x80u;
      crc = (crc << 1) & 0xFFu;
      if (i < 32 && (data[i] & mask) != 0) crc |= 1u;
      if (top) crc ^= 0x85u;
    }
  }
  return (uint8_t)crc;
}

/* Controller status: three bytes (two of type, then the accessory bits). */
static int controller_status(unsigned channel, uint8_t out[3]) {
  volatile uint8_t *command = joybus_command(channel, 1, 3);
  command[2] = 0x00;
  pif_exchange();
  if (!answered(command)) return -1;
  for (unsigned i = 0; i < 3; ++i) out[i] = command[3 + i];
  return 0;
}

static int pak_read(unsigned channel, uint16_t address, uint8_t out[32]) {
  volatile uint8_t *command = joybus_command(channel, 3, 33);
  command[2] = 0x02;
  command[3] = (uint8_t)(address >> 8);
  command[4] = (uint8_t)((address & 0xE0u) | address_crc(address));
  pif_exchange();
  if (!answered(command)) {
    ++joybus_errors;
    return -1;
  }
  for (unsigned i = 0; i < 32; ++i) out[i] = command[5 + i];
  if (command[37] != data_crc(out)) {
    ++joybus_errors;
    return -1;
  }
  return 0;
}

static int pak_write(unsigned channel, uint16_t address, const uint8_t data[32]) {
  volatile uint8_t *command = joybus_command(channel, 35, 1);
  command[2] = 0x03;
  command[3] = (uint8_t)(address >> 8);
  command[4] = (uint8_t)((address & 0xE0u) | address_crc(address));
  for (unsigned i = 0; i < 32; ++i) command[5 + i] = data[i];
  pif_exchange();
  if (!answered(command) || command[37] != data_crc(data)) {
    ++joybus_errors;
    return -1;
  }
  return 0;
}

/* Registers take the last byte of a 32-byte write; all 32 carry it. */
static int pak_write_value(unsigned channel, uint16_t address, uint8_t value) {
  uint8_t block[32];
  memset(block, value, sizeof block);
  return pak_write(channel, address, block);
}

/* ------------------------------------------------------------------ */
/* The Game Boy cart behind a Transfer Pak: its 16-bit address space   */
/* is seen 16 KiB at a time at pak addresses 0xC000 to 0xFFFF, the     */
/* 16 KiB bank chosen at 0xA000.                                       */

enum {
  tpak_power = 0x8000,
  tpak_bank = 0xA000,
  tpak_status = 0xB000,
  tpak_window = 0xC000,
  tpak_power_on = 0x84,
  tpak_power_off = 0xFE,
  tpak_status_no_cart = 0x40
};

static int gb_read(unsigned channel, uint16_t gb_address, uint8_t out[32]) {
  if (pak_write_value(channel, tpak_bank, (uint8_t)(gb_address >> 14)) != 0) return -1;
  return pak_read(channel, (uint16_t)(tpak_window | (gb_address & 0x3FFFu)), out);
}

static int gb_write(unsigned channel, uint16_t gb_address, const uint8_t data[32]) {
  if (pak_write_value(channel, tpak_bank, (uint8_t)(gb_address >> 14)) != 0) return -1;
  return pak_write(channel, (uint16_t)(tpak_window | (gb_address & 0x3FFFu)), data);
}

static int gb_write_value(unsigned channel, uint16_t gb_address, uint8_t value) {
  uint8_t block[32];
  memset(block, value, sizeof block);
  return gb_write(channel, gb_address, block);
}

static uint32_t ram_bytes(uint8_t code) {
  switch (code) {
    case 1: return 2048;
    case 2: return 8192;
    case 3: return 32768;
    case 4: return 131072;
    case 5: return 65536;
    default: return 0;
  }
}

/* The bank controller and whether the cart type has RAM. */
static uint8_t mbc_of(uint8_t type, int *has_ram) {
  switch (type) {
    case 0x00: *has_ram = 0; return tpak_mbc_none;
    case 0x08: case 0x09: *has_ram = 1; return tpak_mbc_none;
    case 0x01: *has_ram = 0; return tpak_mbc_1;
    case 0x02: case 0x03: *has_ram = 1; return tpak_mbc_1;
    case 0x0F: case 0x11: *has_ram = 0; return tpak_mbc_3;
    case 0x10: case 0x12: case 0x13: *has_ram = 1; return tpak_mbc_3;
    case 0x19: case 0x1C: *has_ram = 0; return tpak_mbc_5;
    case 0x1A: case 0x1B: case 0x1D: case 0x1E: *has_ram = 1; return tpak_mbc_5;
    default: *has_ram = 0; return tpak_mbc_other;
  }
}

static void ram_enable(unsigned channel, uint8_t mbc, int on) {
  if (mbc == tpak_mbc_none) return;
  gb_write_value(channel, 0x0000, on ? 0x0A : 0x00);
  /* MBC1 switches its bank register over to RAM in mode 1. */
  if (mbc == tpak_mbc_1) gb_write_value(channel, 0x6000, on ? 0x01 : 0x00);
}

static void ram_bank(unsigned channel, uint8_t mbc, unsigned bank) {
  if (mbc != tpak_mbc_none) gb_write_value(channel, 0x4000, (uint8_t)bank);
}

static uint8_t report[tpak_report_size];

static uint8_t *record_of(unsigned port) {
  return report + tpak_report_header_size + (port - 1u) * tpak_record_size;
}

static void put_be32(uint8_t *at, uint32_t value) {
  at[0] = (uint8_t)(value >> 24);
  at[1] = (uint8_t)(value >> 16);
  at[2] = (uint8_t)(value >> 8);
  at[3] = (uint8_t)value;
}

static int equal(const uint8_t *a, const uint8_t *b, unsigned length) {
  for (unsigned i = 0; i < length; ++i) {
    if (a[i] != b[i]) return 0;
  }
  return 1;
}

/* Reads the first and last 32 bytes of RAM, writes the pattern over them
 * (first bank, last bank) and reads it back. */
static void exercise_ram(unsigned port, uint8_t mbc, uint32_t size, uint8_t *record) {
  const unsigned channel = port - 1u;
  const uint32_t last_offset = size - 32u;
  const unsigned last_bank = size > 0x2000u ? last_offset / 0x2000u : 0u;
  const uint16_t last_address = (uint16_t)(0xA000u + (last_offset & 0x1FFFu));
  uint8_t first[32];
  uint8_t last[32];
  uint8_t back[32];

  ram_enable(channel, mbc, 1);
  ram_bank(channel, mbc, 0);
  gb_read(channel, 0xA000, record + tpak_record_first);
  ram_bank(channel, mbc, last_bank);
  gb_read(channel, last_address, record + tpak_record_last);

  for (unsigned i = 0; i < 32; ++i) {
    first[i] = tpak_pattern_byte(port, 0, i);
    last[i] = tpak_pattern_byte(port, 1, i);
  }
  gb_write(channel, last_address, last);
  ram_bank(channel, mbc, 0);
  gb_write(channel, 0xA000, first);

  if (gb_read(channel, 0xA000, back) == 0 && equal(back, first, 32)) record[tpak_record_flags] |= tpak_flag_first_ok;
  ram_bank(channel, mbc, last_bank);
  if (gb_read(channel, last_address, back) == 0 && equal(back, last, 32)) record[tpak_record_flags] |= tpak_flag_last_ok;
  ram_bank(channel, mbc, 0);
  ram_enable(channel, mbc, 0);
}

static void read_cart(unsigned port, uint8_t *record) {
  const unsigned channel = port - 1u;
  uint8_t header[0x60];
  for (unsigned i = 0; i < 3; ++i) gb_read(channel, (uint16_t)(0x0100u + 32u * i), header + 32u * i);

  memcpy(record + tpak_record_title, header + 0x34, 16);
  record[tpak_record_cart_type] = header[0x47];
  record[tpak_record_rom_code] = header[0x48];
  record[tpak_record_ram_code] = header[0x49];
  record[tpak_record_checksum] = header[0x4D];
  uint8_t sum = 0;
  for (unsigned at = 0x34; at <= 0x4C; ++at) sum = (uint8_t)(sum - header[at] - 1u);
  record[tpak_record_checksum_calc] = sum;
  if (sum == header[0x4D]) record[tpak_record_flags] |= tpak_flag_checksum_ok;

  int has_ram = 0;
  const uint8_t mbc = mbc_of(header[0x47], &has_ram);
  record[tpak_record_mbc] = mbc;
  const uint32_t size = has_ram ? ram_bytes(header[0x49]) : 0u;
  put_be32(record + tpak_record_ram_size, size);
  if (mbc == tpak_mbc_other) {
    record[tpak_record_flags] |= tpak_flag_unsupported;
    return;
  }
  if (size == 0) return;
  record[tpak_record_flags] |= tpak_flag_ram;
  record[tpak_record_banks] = (uint8_t)(size > 0x2000u ? size / 0x2000u : 1u);
  exercise_ram(port, mbc, size, record);
}

static void probe_port(unsigned port) {
  const unsigned channel = port - 1u;
  uint8_t *record = record_of(port);
  uint8_t status[3];
  uint8_t block[32];
  joybus_errors = 0;
  record[tpak_record_port] = (uint8_t)port;

  if (controller_status(channel, status) != 0) {
    record[tpak_record_kind] = tpak_kind_no_controller;
    return;
  }
  record[tpak_record_pad_type] = status[0];
  record[tpak_record_pad_type + 1] = status[1];
  record[tpak_record_pad_status] = status[2];
  if ((status[2] & 0x01u) == 0) {
    record[tpak_record_kind] = tpak_kind_no_pak;
    return;
  }

  /* A Transfer Pak reads back its power-on value at 0x8000. */
  if (pak_write_value(channel, tpak_power, tpak_power_on) != 0 || pak_read(channel, tpak_power, block) != 0) {
    record[tpak_record_kind] = tpak_kind_other_pak;
  } else {
    record[tpak_record_power] = block[0];
    if (block[0] != tpak_power_on) {
      record[tpak_record_kind] = tpak_kind_other_pak;
    } else {
      pak_write_value(channel, tpak_status, 0x01); /* access mode 1: the cart is reachable */
      pak_read(channel, tpak_status, block);
      record[tpak_record_access] = block[0];
      if ((block[0] & tpak_status_no_cart) != 0) {
        record[tpak_record_kind] = tpak_kind_transfer_pak_empty;
      } else {
        record[tpak_record_kind] = tpak_kind_transfer_pak_cart;
        read_cart(port, record);
      }
      pak_write_value(channel, tpak_status, 0x00);
      pak_write_value(channel, tpak_power, tpak_power_off);
    }
  }
  record[tpak_record_errors] = (uint8_t)(joybus_errors > 255 ? 255 : joybus_errors);
  if (joybus_errors != 0) record[tpak_record_flags] |= tpak_flag_joybus_error;
}

/* ------------------------------------------------------------------ */
/* The cart's 4 Kbit EEPROM: 64 blocks of 8 bytes on joybus channel 4. */

enum { eeprom_channel = 4, eeprom_block = 8 };

static int eeprom_present(void) {
  volatile uint8_t *command = joybus_command(eeprom_channel, 1, 3);
  command[2] = 0x00;
  pif_exchange();
  /* 4 Kbit answers 0x00 0x80 (16 Kbit 0x00 0xC0). */
  return answered(command) && command[3] == 0x00 && command[4] == 0x80;
}

static int eeprom_read(unsigned block, uint8_t out[eeprom_block]) {
  volatile uint8_t *command = joybus_command(eeprom_channel, 2, eeprom_block);
  command[2] = 0x04;
  command[3] = (uint8_t)block;
  pif_exchange();
  if (!answered(command)) return -1;
  for (unsigned i = 0; i < eeprom_block; ++i) out[i] = command[4 + i];
  return 0;
}

static int eeprom_write(unsigned block, const uint8_t data[eeprom_block]) {
  volatile uint8_t *command = joybus_command(eeprom_channel, 2 + eeprom_block, 1);
  command[2] = 0x05;
  command[3] = (uint8_t)block;
  for (unsigned i = 0; i < eeprom_block; ++i) command[4 + i] = data[i];
  pif_exchange();
  return answered(command) ? 0 : -1;
}

/* The previous report's run, 0 when there is none. */
static unsigned previous_run(void) {
  uint8_t head[16];
  if (eeprom_read(0, head) != 0 || eeprom_read(1, head + 8) != 0) return 0;
  if (head[0] != 'T' || head[1] != 'P' || head[2] != 'K' || head[3] != 'R') return 0;
  return ((unsigned)head[tpak_header_run] << 8) | head[tpak_header_run + 1];
}

static unsigned eeprom_retries;

/* Writes a block and reads it back, a few times if need be. */
static void eeprom_store(unsigned block) {
  const uint8_t *data = report + block * eeprom_block;
  for (unsigned attempt = 0; attempt < 4; ++attempt) {
    uint8_t back[eeprom_block];
    if (attempt > 0) ++eeprom_retries;
    if (eeprom_write(block, data) == 0 && eeprom_read(block, back) == 0 && equal(back, data, eeprom_block)) return;
  }
}

/* The first block with "complete" clear, every other block, then the first
 * block with "complete" set: a reader that sees it set next to this run's
 * number sees the whole report (an earlier report was complete too). */
static void save_report(void) {
  report[tpak_header_complete] = 0;
  eeprom_store(0);
  for (unsigned block = 1; block < tpak_report_size / eeprom_block; ++block) {
    eeprom_store(block);
  }
  report[tpak_header_retries] = (uint8_t)(eeprom_retries >> 8);
  report[tpak_header_retries + 1] = (uint8_t)eeprom_retries;
  eeprom_store(1);
  report[tpak_header_complete] = 1;
  eeprom_store(0);
}

/* ------------------------------------------------------------------ */
/* The screen's text.                                                  */

static const char *kind_text(uint8_t kind) {
  switch (kind) {
    case tpak_kind_no_controller: return "NO CONTROLLER";
    case tpak_kind_no_pak: return "CONTROLLER, NO PAK";
    case tpak_kind_other_pak: return "PAK, NOT A TRANSFER PAK";
    case tpak_kind_transfer_pak_empty: return "TRANSFER PAK, NO CART";
    default: return "TRANSFER PAK WITH CART";
  }
}

static unsigned draw_line(list_builder *b, unsigned y, const line *l) {
  draw_text(b, 8, y, l->text);
  return y + 10;
}

static void build_screen(unsigned index, unsigned probed, int saved) {
  const uint32_t white = fill_colour(240, 240, 240);
  const uint32_t green = fill_colour(96, 232, 96);
  const uint32_t red = fill_colour(248, 96, 80);
  const uint32_t grey = fill_colour(160, 168, 184);
  list_builder b;
  list_begin(&b, index, fill_colour(16, 24, 64));
  unsigned y = 10;

  set_fill_colour(&b, white);
  line l = {{0}, 0};
  put(&l, "TESSARIN TRANSFER PAK TEST  RUN ");
  put_decimal(&l, ((unsigned)report[tpak_header_run] << 8) | report[tpak_header_run + 1]);
  y = draw_line(&b, y, &l);
  l.length = 0;
  put(&l, report[tpak_header_eeprom] ? "EEPROM 4K" : "NO 4K EEPROM");
  put(&l, saved ? "   REPORT SAVED" : "   PROBING");
  y = draw_line(&b, y, &l) + 6;

  for (unsigned port = 1; port <= probed; ++port) {
    const uint8_t *record = record_of(port);
    const uint8_t flags = record[tpak_record_flags];
    set_fill_colour(&b, white);
    l.length = 0;
    put(&l, "PORT ");
    put_decimal(&l, port);
    put(&l, ": ");
    put(&l, kind_text(record[tpak_record_kind]));
    y = draw_line(&b, y, &l);
    if (record[tpak_record_kind] == tpak_kind_transfer_pak_cart) {
      set_fill_colour(&b, grey);
      l.length = 0;
      put(&l, "  ");
      for (unsigned i = 0; i < 16 && record[tpak_record_title + i] != 0; ++i) {
        put_char(&l, (char)record[tpak_record_title + i]);
      }
      put(&l, "  TYPE ");
      put_hex(&l, record[tpak_record_cart_type]);
      put(&l, "  RAM ");
      put_decimal(&l, ((uint32_t)record[tpak_record_ram_size] << 24) |
                          ((uint32_t)record[tpak_record_ram_size + 1] << 16) |
                          ((uint32_t)record[tpak_record_ram_size + 2] << 8) | record[tpak_record_ram_size + 3]);
      y = draw_line(&b, y, &l);
      const int good = (flags & tpak_flag_checksum_ok) && !(flags & tpak_flag_joybus_error) &&
                       (!(flags & tpak_flag_ram) || ((flags & tpak_flag_first_ok) && (flags & tpak_flag_last_ok)));
      set_fill_colour(&b, good ? green : red);
      l.length = 0;
      put(&l, (flags & tpak_flag_checksum_ok) ? "  HEADER OK" : "  HEADER BAD");
      if (flags & tpak_flag_ram) {
        put(&l, (flags & tpak_flag_first_ok) ? "  FIRST BANK OK" : "  FIRST BANK BAD");
        put(&l, (flags & tpak_flag_last_ok) ? "  LAST BANK OK" : "  LAST BANK BAD");
      } else {
        put(&l, (flags & tpak_flag_unsupported) ? "  RAM NOT DRIVEN" : "  NO RAM");
      }
      y = draw_line(&b, y, &l);
    }
    y += 4;
  }
  list_end(&b, index);
}

/* Builds the screen into the list not in use and switches to it; the old
 * one is free once a frame has used the new one. */
static void show(unsigned probed, int saved) {
  const unsigned index = shown_list ^ 1u;
  build_screen(index, probed, saved);
  shown_list = index;
  wait_vblanks(2);
}

int main(void) {
  video_start();
  report[tpak_header_magic] = 'T';
  report[tpak_header_magic + 1] = 'P';
  report[tpak_header_magic + 2] = 'K';
  report[tpak_header_magic + 3] = 'R';
  report[tpak_header_version] = tpak_report_version;
  report[tpak_header_ports] = tpak_report_ports;
  build_screen(0, 0, 0);
  shown_list = 0;
  interrupts_start();

  report[tpak_header_eeprom] = (uint8_t)eeprom_present();
  const unsigned run = previous_run() + 1u;
  report[tpak_header_run] = (uint8_t)(run >> 8);
  report[tpak_header_run + 1] = (uint8_t)run;
  show(0, 0);

  for (unsigned port = 1; port <= tpak_report_ports; ++port) {
    probe_port(port);
    show(port, 0);
  }
  put_be32(report + tpak_header_frames, vblank_count);
  save_report();
  show(tpak_report_ports, 1);

  for (;;) {
  }
}
