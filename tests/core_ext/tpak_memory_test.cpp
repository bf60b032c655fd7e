// The product core's carts held in memory, driven through the core's own Game
// Boy cart and MBC3 clock code as the Transfer Pak drives them: the RAM the
// game reads is the front end's buffer and its writes land there; the clock
// comes out of the record's trailer, run on by the time the cart spent
// outside.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "n64_runtime/memory_session.h"
#include "tpak_memory.h"

extern "C" {
#include "device/gb/gb_cart.h"
}

// The core's message sink, which gb_cart.c reports through.
std::vector<std::string> g_core_messages;
extern "C" void DebugMessage(int, const char *message, ...) {
  char text[256];
  va_list args;
  va_start(args, message);
  std::vsnprintf(text, sizeof text, message, args);
  va_end(args);
  g_core_messages.emplace_back(text);
}

namespace {

// The runtime hands the core its own records: the layouts must agree.
static_assert(sizeof(transfer_pak_memory_slot) == sizeof(tessarin_tpak_record));
static_assert(offsetof(transfer_pak_memory_slot, ram) == offsetof(tessarin_tpak_record, ram));
static_assert(offsetof(transfer_pak_memory_slot, ram_size) == offsetof(tessarin_tpak_record, ram_size));
static_assert(offsetof(transfer_pak_memory_slot, rtc) == offsetof(tessarin_tpak_record, rtc));
static_assert(offsetof(transfer_pak_memory_slot, has_rtc) == offsetof(tessarin_tpak_record, has_rtc));

std::time_t g_now = 0;
std::time_t fake_now() { return g_now; }

// The core's own clock, where a cart's clock is not the record's: never
// runs, so a clock read from it stays at zero.
std::time_t stopped_clock_time(void *) { return 0; }
const clock_backend_interface stopped_clock = {stopped_clock_time};

// A 32 KiB ROM with the cart type and RAM size code in its header.
std::vector<std::uint8_t> gb_rom(std::uint8_t type, std::uint8_t ram_code) {
  std::vector<std::uint8_t> rom(0x8000);
  for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(i * 7 + 3);
  rom[0x147] = type;
  rom[0x149] = ram_code;
  return rom;
}

std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(i) * 2654435761u + seed * 40503u) >> 24);
  }
  return bytes;
}

// A trailer: s, m, h, day low, day high, the latched copies the same, then
// the stamp.
tessarin_tpak_record clock_record(std::uint8_t s, std::uint8_t m, std::uint8_t h, std::uint8_t day_low,
                                  std::uint8_t day_high, std::uint64_t stamp) {
  tessarin_tpak_record record{};
  const std::uint8_t registers[5] = {s, m, h, day_low, day_high};
  for (int group = 0; group < 2; ++group) {
    for (int r = 0; r < 5; ++r) record.rtc[20 * group + 4 * r] = registers[r];
  }
  for (int i = 0; i < 8; ++i) record.rtc[40 + i] = static_cast<std::uint8_t>(stamp >> (8 * i));
  record.has_rtc = 1;
  return record;
}

// One cart in a Transfer Pak: the ROM from a buffer, the RAM and the clock
// from a memory record, through the core's cart code.
class memory_cart {
 public:
  memory_cart(std::vector<std::uint8_t> rom, const tessarin_tpak_record &record, std::time_t (*now)(void))
      : rom_(std::move(rom)) {
    tessarin_tpak_record rom_record{};
    rom_record.ram = rom_.data();
    rom_record.ram_size = rom_.size();
    tessarin_tpak_cart_from_record(&rom_holder_, &rom_record, nullptr);
    tessarin_tpak_cart_from_record(&ram_, &record, now);
    void *clock = nullptr;
    const clock_backend_interface *iclock = nullptr;
    tessarin_tpak_cart_clock(&ram_, nullptr, &stopped_clock, &clock, &iclock);
    init_gb_cart(&cart_, this, init_rom, release, this, init_ram, release, clock, iclock, nullptr, nullptr, nullptr,
                 nullptr);
    if (cart_.read_gb_cart != nullptr) poweron_gb_cart(&cart_);
  }
  memory_cart(const memory_cart &) = delete;
  memory_cart &operator=(const memory_cart &) = delete;

  bool inserted() const { return cart_.read_gb_cart != nullptr; }
  std::size_t ram_asked() const { return ram_asked_; }
  bool ram_served() const { return ram_served_; }

  void write(std::uint16_t address, std::uint8_t value) { write_gb_cart(&cart_, address, &value, 1); }
  std::uint8_t read(std::uint16_t address) {
    std::uint8_t value = 0;
    read_gb_cart(&cart_, address, &value, 1);
    return value;
  }
  // The five clock registers as the game sees them after latching.
  std::vector<int> latched_clock() {
    write(0x0000, 0x0A);
    write(0x6000, 0x00);
    write(0x6000, 0x01);
    std::vector<int> registers;
    for (std::uint8_t r = 0x08; r <= 0x0C; ++r) {
      write(0x4000, r);
      registers.push_back(read(0xA000));
    }
    return registers;
  }

 private:
  static void init_rom(void *self, void **storage, const storage_backend_interface **istorage) {
    *storage = &static_cast<memory_cart *>(self)->rom_holder_;
    *istorage = &g_itessarin_tpak_ram;
  }
  static void init_ram(void *self, std::size_t size, void **storage, const storage_backend_interface **istorage) {
    auto *cart = static_cast<memory_cart *>(self);
    cart->ram_asked_ = size;
    cart->ram_served_ = tessarin_tpak_cart_ram(&cart->ram_, size, storage, istorage) == 0;
  }
  static void release(void *) {}

  std::vector<std::uint8_t> rom_;
  tessarin_tpak_cart rom_holder_{};
  tessarin_tpak_cart ram_{};
  std::size_t ram_asked_ = 0;
  bool ram_served_ = false;
  gb_cart cart_{};
};

TEST(TpakMemoryCheck, RefusesBlocksTheCoreCannotServe) {
  std::uint8_t ram[16] = {};
  tessarin_tpak_record good[4] = {};
  good[0].ram = ram;
  good[0].ram_size = TESSARIN_TPAK_RAM_MAX;
  good[1].has_rtc = 1;
  good[3].ram_size = ~std::uint64_t{0};  // no RAM image: not held, size unread
  EXPECT_EQ(tessarin_tpak_check(good, 4), M64ERR_SUCCESS);
  EXPECT_EQ(tessarin_tpak_check(good, 1), M64ERR_SUCCESS);
  EXPECT_EQ(tessarin_tpak_check(nullptr, 2), M64ERR_INPUT_ASSERT);

  struct bad_case {
    const char *what;
    int count;
    void (*spoil)(tessarin_tpak_record *);
  };
  const bad_case cases[] = {
      {"no record", 0, [](tessarin_tpak_record *) {}},
      {"five records", 5, [](tessarin_tpak_record *) {}},
      {"negative count", -1, [](tessarin_tpak_record *) {}},
      {"RAM above 128 KiB", 2, [](tessarin_tpak_record *r) { r[0].ram_size = TESSARIN_TPAK_RAM_MAX + 1; }},
      {"has_rtc 2", 2, [](tessarin_tpak_record *r) { r[1].has_rtc = 2; }},
      {"has_rtc -1", 2, [](tessarin_tpak_record *r) { r[0].has_rtc = -1; }},
      {"a clock and a RAM size without RAM", 2, [](tessarin_tpak_record *r) { r[1].ram_size = 0x2000; }},
  };
  for (const bad_case &c : cases) {
    tessarin_tpak_record records[5] = {good[0], good[1], good[2], good[3], good[0]};
    c.spoil(records);
    EXPECT_EQ(tessarin_tpak_check(records, c.count), M64ERR_INPUT_INVALID) << c.what;
  }
}

// The game's RAM is the front end's buffer, bank for bank, for each kind of
// cart the Transfer Pak takes; the MBC2's 4-bit cells keep their low nibble.
TEST(TpakMemoryCart, TheGameReadsAndWritesTheFrontEndsBuffer) {
  struct cart_case {
    const char *what;
    std::uint8_t type;
    std::uint8_t ram_code;
    std::size_t ram_size;
    std::uint8_t bank;  // RAM bank selected through 0x4000
    std::uint8_t mask;  // bits a cell keeps
  };
  const cart_case cases[] = {
      {"MBC5, 32 KiB", 0x1B, 0x03, 0x8000, 3, 0xFF},
      {"MBC3, 8 KiB", 0x13, 0x02, 0x2000, 0, 0xFF},
      {"MBC1, 2 KiB", 0x03, 0x01, 0x800, 0, 0xFF},
      // This core maps MBC5 RAM banks 0 to 7 only.
      {"MBC5, 128 KiB", 0x1B, 0x04, 0x20000, 7, 0xFF},
      {"MBC2, 512 cells", 0x06, 0x00, 0x200, 0, 0x0F},
  };
  for (const cart_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> ram = pattern(c.ram_size, c.type);
    const std::vector<std::uint8_t> sent = ram;
    tessarin_tpak_record record{};
    record.ram = ram.data();
    record.ram_size = ram.size();
    memory_cart cart(gb_rom(c.type, c.ram_code), record, nullptr);
    ASSERT_TRUE(cart.inserted());
    EXPECT_EQ(cart.ram_asked(), c.ram_size);

    cart.write(0x0000, 0x0A);  // RAM on
    if (c.type != 0x06) cart.write(0x4000, c.bank);
    const std::size_t base = std::size_t{c.bank} * 0x2000;
    const std::size_t span = std::min<std::size_t>(c.ram_size - base, 0x2000);
    for (std::size_t offset : {std::size_t{0}, span / 2 + 1, span - 1}) {
      EXPECT_EQ(cart.read(static_cast<std::uint16_t>(0xA000 + offset)), sent[base + offset] & c.mask) << offset;
      cart.write(static_cast<std::uint16_t>(0xA000 + offset), static_cast<std::uint8_t>(~sent[base + offset]));
      EXPECT_EQ(ram[base + offset], static_cast<std::uint8_t>(~sent[base + offset]) & c.mask) << offset;
    }
    // Nothing else of the buffer moved.
    std::size_t changed = 0;
    for (std::size_t i = 0; i < ram.size(); ++i) changed += ram[i] != sent[i] ? 1 : 0;
    EXPECT_EQ(changed, 3u);
  }
}

// A record whose RAM is not the size the cart's header asks for gives the
// cart no RAM at all: the core takes the cart out rather than read past the
// buffer.
TEST(TpakMemoryCart, RamOfTheWrongSizeLeavesTheCartOut) {
  std::vector<std::uint8_t> ram(0x2000, 0x5A);
  tessarin_tpak_record record{};
  record.ram = ram.data();
  record.ram_size = ram.size();
  g_core_messages.clear();
  memory_cart cart(gb_rom(0x1B, 0x03), record, nullptr);  // asks for 32 KiB
  EXPECT_FALSE(cart.inserted());
  EXPECT_EQ(cart.ram_asked(), 0x8000u);
  EXPECT_FALSE(cart.ram_served());
  EXPECT_EQ(ram, std::vector<std::uint8_t>(0x2000, 0x5A));
}

TEST(TpakMemoryClock, TrailerFieldsReadAsSecondsAndStamp) {
  EXPECT_EQ(tessarin_tpak_trailer_seconds(clock_record(1, 2, 3, 4, 0x00, 0).rtc), 1 + 120 + 3 * 3600 + 4 * 86400);
  EXPECT_EQ(tessarin_tpak_trailer_seconds(clock_record(0, 0, 0, 0x2C, 0x01, 0).rtc), 300 * 86400);
  EXPECT_EQ(tessarin_tpak_trailer_seconds(clock_record(0, 0, 0, 10, 0x80, 0).rtc), 522 * 86400);
  EXPECT_EQ(tessarin_tpak_trailer_seconds(clock_record(59, 59, 23, 0xFF, 0xC1, 0).rtc),
            59 + 59 * 60 + 23 * 3600 + std::int64_t{1023} * 86400);
  EXPECT_EQ(tessarin_tpak_trailer_stamp(clock_record(0, 0, 0, 0, 0, 0x0123456789ABCDEFull).rtc),
            0x0123456789ABCDEFll);
  EXPECT_EQ(tessarin_tpak_trailer_stamp(clock_record(0, 0, 0, 0, 0, ~0ull).rtc), INT64_MAX);
}

// The clock as an MBC3 game reads it: latched, register by register.
TEST(TpakMemoryClock, TheGameReadsTheTrailerRunOnByTheTimeOutside) {
  const std::time_t stamp = 1700000000;
  struct clock_case {
    const char *what;
    tessarin_tpak_record record;
    std::time_t inserted_at;  // the cart's record is read
    std::time_t read_at;      // the game latches the clock
    std::vector<int> expected;  // s, m, h, day low, day high
  };
  const clock_case cases[] = {
      {"as left", clock_record(12, 34, 5, 0x7B, 0x00, stamp), stamp, stamp, {12, 34, 5, 0x7B, 0x00}},
      {"a day and a bit later, into day 256", clock_record(50, 59, 23, 0xFE, 0x00, stamp), stamp + 86400,
       stamp + 86400 + 15, {5, 0, 0, 0x00, 0x01}},
      {"day 300", clock_record(0, 0, 0, 0x2C, 0x01, stamp), stamp, stamp + 61, {1, 1, 0, 0x2C, 0x01}},
      {"past day 511: the carry", clock_record(0, 0, 12, 0xFF, 0x01, stamp), stamp, stamp + 12 * 3600,
       {0, 0, 0, 0x00, 0x80}},
      {"carry kept", clock_record(7, 0, 0, 10, 0x80, stamp), stamp, stamp, {7, 0, 0, 10, 0x80}},
      {"stamped later than now: runs from taking in", clock_record(1, 2, 3, 4, 0x00, stamp), stamp - 1000,
       stamp - 990, {11, 2, 3, 4, 0x00}},
      {"halted: stopped outside, runs once taken in", clock_record(30, 0, 0, 0, 0x40, stamp), stamp + 5000,
       stamp + 5020, {50, 0, 0, 0, 0x00}},
  };
  for (const clock_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> ram(0x2000, 0);
    tessarin_tpak_record record = c.record;
    record.ram = ram.data();
    record.ram_size = ram.size();
    g_now = c.inserted_at;
    memory_cart cart(gb_rom(0x10, 0x02), record, fake_now);  // MBC3 with clock and RAM
    ASSERT_TRUE(cart.inserted());
    g_now = c.read_at;
    EXPECT_EQ(cart.latched_clock(), c.expected);
  }
}

// An MBC3 cart with a clock and no RAM: the record holds the clock alone.
TEST(TpakMemoryClock, AClockWithoutRam) {
  tessarin_tpak_record record = clock_record(9, 8, 7, 6, 0x00, 1650000000);
  g_now = 1650000000 + 2;
  memory_cart cart(gb_rom(0x0F, 0x00), record, fake_now);
  ASSERT_TRUE(cart.inserted());
  EXPECT_EQ(cart.ram_asked(), 0u);
  EXPECT_EQ(cart.latched_clock(), (std::vector<int>{11, 8, 7, 6, 0}));

  // A record with neither holds no cart: the core's clock stands in.
  tessarin_tpak_record empty{};
  tessarin_tpak_cart none{};
  tessarin_tpak_cart_from_record(&none, &empty, fake_now);
  EXPECT_FALSE(none.held);
  int core_clock = 0;
  void *clock = nullptr;
  const clock_backend_interface *iclock = nullptr;
  tessarin_tpak_cart_clock(&none, &core_clock, &stopped_clock, &clock, &iclock);
  EXPECT_EQ(clock, &core_clock);
  EXPECT_EQ(iclock, &stopped_clock);
}

// Once read, the clock runs with the wall clock, and what the game sets on
// it holds.
TEST(TpakMemoryClock, RunsOnAndKeepsWhatTheGameSets) {
  std::vector<std::uint8_t> ram(0x2000, 0);
  tessarin_tpak_record record = clock_record(0, 10, 1, 2, 0x00, 1600000000);
  record.ram = ram.data();
  record.ram_size = ram.size();
  g_now = 1600000000;
  memory_cart cart(gb_rom(0x10, 0x02), record, fake_now);
  EXPECT_EQ(cart.latched_clock(), (std::vector<int>{0, 10, 1, 2, 0}));
  g_now += 3 * 60 + 5;
  EXPECT_EQ(cart.latched_clock(), (std::vector<int>{5, 13, 1, 2, 0}));
  cart.write(0x4000, 0x0A);  // hours
  cart.write(0xA000, 20);
  g_now += 4 * 3600;
  EXPECT_EQ(cart.latched_clock(), (std::vector<int>{5, 13, 0, 3, 0}));
  // The record's trailer and the RAM are untouched by the clock.
  EXPECT_EQ(ram, std::vector<std::uint8_t>(0x2000, 0));
}

}  // namespace
