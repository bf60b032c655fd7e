/*
 * Tests transfer_sav_ready, which decides from a cartridge header and a save image whether a save
 * can be handed over. The tests build headers with only two bytes set and check that the save size
 * matches the cart's RAM code, that an all-zero 32 KiB image is rejected, and that clock carts
 * carry a 48-byte trailer whose register fields and time stamp pass range checks. Table rows print
 * their inputs on failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

#include "n64_runtime/transfer_sav_ipc.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// 336 bytes reaches past offset 0x149; only the type byte at 0x147 and the RAM code at 0x149 are
// non-zero.
bytes rom_header(std::uint8_t type, std::uint8_t ram_code) {
  bytes header(336, 0);
  header[0x147] = type;
  header[0x149] = ram_code;
  return header;
}

// Little-endian: value 0x41 gives p[0]=0x41 and p[1..3]=0.
void put_le32(std::uint8_t *p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// RAM image of `ram` bytes (non-zero) followed by a valid clock trailer
// when `with_trailer`.
bytes save_of(std::size_t ram, bool with_trailer) {
  bytes save(ram + (with_trailer ? 48 : 0), 0);
  std::fill(save.begin(), save.begin() + static_cast<std::ptrdiff_t>(ram), std::uint8_t{0x3C});
  if (with_trailer) {
    std::uint8_t *t = save.data() + ram;
    const std::uint8_t registers[5] = {59, 59, 23, 200, 0x41};
    // Two groups of five 32-bit little-endian fields, 20 bytes each (the rows below call the
    // second group latched), then an 8-byte little-endian stamp at offset 40: 2*20 + 8 = 48 bytes.
    for (int group = 0; group < 2; ++group) {
      for (int field = 0; field < 5; ++field) {
        put_le32(t + 20 * group + 4 * field, registers[field]);
      }
    }
    const auto stamp = static_cast<std::uint64_t>(1700000000);
    for (int i = 0; i < 8; ++i) {
      t[40 + i] = static_cast<std::uint8_t>(stamp >> (8 * i));
    }
  }
  return save;
}

// Overwrites only the 8 stamp bytes of a trailer that starts `ram` bytes into the save.
void set_stamp(bytes &save, std::size_t ram, std::uint64_t stamp) {
  for (int i = 0; i < 8; ++i) {
    save[ram + 40 + i] = static_cast<std::uint8_t>(stamp >> (8 * i));
  }
}

// Passes the buffer's own length as the save size.
bool ready(const bytes &header, const bytes &save) { return transfer_sav_ready(header.data(), save.data(), save.size()); }

TEST(TransferSavReady, SaveSizeMustMatchTheCartRam) {
  struct row {
    std::uint8_t type;
    std::uint8_t code;
    std::size_t save_size;
    bool expected;
  };
  // Each row pairs a type and RAM code with a size. For example, type 0x1B with code 3 accepts
  // only 32768, so 32767, 32769 and 32768+48 (a clock trailer on a cart without a clock) all fail.
  const row rows[] = {
      {0x1B, 1, 2048, true},    {0x1B, 2, 8192, true},     {0x1B, 3, 32768, true},   {0x1B, 4, 131072, true},
      {0x1B, 5, 65536, true},   {0x1B, 4, 65536, false},   {0x1B, 5, 131072, false}, {0x1B, 3, 32767, false},
      {0x1B, 3, 32769, false},  {0x1B, 3, 32768 + 48, false},
      {0x06, 0, 512, true},     {0x05, 0, 512, true},      {0x06, 0, 513, false},    {0x06, 1, 2048, true},
      {0x00, 0, 0, true},       {0x00, 0, 1, false},       {0x1B, 6, 0, false},      {0x1B, 0xFF, 131072, false},
  };
  for (const row &r : rows) {
    const bytes save(r.save_size + 1, 0x77);  // never blank; one spare byte so that size 0 has data
    // The size argument is r.save_size rather than save.size(), so the buffer's spare byte is
    // never counted.
    EXPECT_EQ(transfer_sav_ready(rom_header(r.type, r.code).data(), save.data(), r.save_size), r.expected)
        << "type " << int(r.type) << " code " << int(r.code) << " size " << r.save_size;
  }
  const bytes header = rom_header(0x1B, 3);
  const bytes save(32768, 1);
  // A null header or a null save pointer is rejected even when the other argument is valid.
  EXPECT_FALSE(transfer_sav_ready(nullptr, save.data(), save.size()));
  EXPECT_FALSE(transfer_sav_ready(header.data(), nullptr, 0));
}

TEST(TransferSavReady, BlankThirtyTwoKilobyteSaveIsNeverAccepted) {
  bytes save(32768, 0);
  EXPECT_FALSE(ready(rom_header(0x1B, 3), save));
  // One non-zero byte anywhere in the image is enough for acceptance; the first and last bytes are
  // probed.
  save[32767] = 1;
  EXPECT_TRUE(ready(rom_header(0x1B, 3), save));
  save[32767] = 0;
  save[0] = 0x80;
  EXPECT_TRUE(ready(rom_header(0x1B, 3), save));
  // Other sizes may be blank.
  EXPECT_TRUE(ready(rom_header(0x1B, 2), bytes(8192, 0)));
}

TEST(TransferSavReady, ClockCartNeedsAValidTrailer) {
  const bytes header = rom_header(0x10, 3);
  EXPECT_TRUE(ready(header, save_of(32768, true)));
  EXPECT_FALSE(ready(header, save_of(32768, false)));
  // Type 0x0F with RAM code 0 accepts a 48-byte image that is nothing but the trailer.
  EXPECT_TRUE(ready(rom_header(0x0F, 0), save_of(0, true))) << "clock without RAM: trailer only";

  struct row {
    const char *name;
    std::function<void(std::uint8_t *trailer)> change;
    bool expected;
  };
  // Each row edits one byte of an otherwise valid trailer. For example, t[15] is the top byte of
  // the day-low field at offsets 12..15, so only that field's low byte may hold 255. In day high
  // only some bits are accepted: 0xC1 passes but 0x02 and 0x20 fail.
  const row rows[] = {
      {"seconds 0x01 in its second byte", [](std::uint8_t *t) { t[1] = 0x01; }, false},
      {"seconds 60", [](std::uint8_t *t) { t[0] = 60; }, false},
      {"minutes 60", [](std::uint8_t *t) { t[4] = 60; }, false},
      {"hours 24", [](std::uint8_t *t) { t[8] = 24; }, false},
      {"day low 255", [](std::uint8_t *t) { t[12] = 255; }, true},
      {"day low upper byte", [](std::uint8_t *t) { t[15] = 1; }, false},
      {"day high 0x02", [](std::uint8_t *t) { t[16] = 0x02; }, false},
      {"day high 0xC1 (carry, halt, bit 8)", [](std::uint8_t *t) { t[16] = 0xC1; }, true},
      {"latched seconds 60", [](std::uint8_t *t) { t[20] = 60; }, false},
      {"latched minutes upper byte", [](std::uint8_t *t) { t[27] = 0x80; }, false},
      {"latched hours 24", [](std::uint8_t *t) { t[28] = 24; }, false},
      {"latched day high 0x20", [](std::uint8_t *t) { t[36] = 0x20; }, false},
  };
  for (const row &r : rows) {
    bytes save = save_of(32768, true);
    r.change(save.data() + 32768);
    EXPECT_EQ(ready(header, save), r.expected) << r.name;
  }
  // Stamps are checked against the current time: one second ago passes, an hour ahead fails, and
  // so does the maximum 64-bit value.
  const std::uint64_t now = static_cast<std::uint64_t>(std::time(nullptr));
  struct stamp_row {
    std::uint64_t stamp;
    bool expected;
  };
  const stamp_row stamps[] = {
      {852076799, false}, {852076800, true}, {now - 1, true}, {now + 3600, false}, {UINT64_MAX, false},
  };
  for (const stamp_row &s : stamps) {
    bytes save = save_of(32768, true);
    set_stamp(save, 32768, s.stamp);
    EXPECT_EQ(ready(header, save), s.expected) << "stamp " << s.stamp;
  }
}

}  // namespace
