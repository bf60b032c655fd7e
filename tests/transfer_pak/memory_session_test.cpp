#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "n64_runtime/memory_session.h"
#include "n64_runtime/save_stage.h"
#include "platform/pipe.h"
#include "tests/support/scratch_dir.h"
#include "tests/transfer_pak/gb_fixture.h"

namespace {

constexpr const char *session_id = "session-42_A";

bool all_zero(const void *data, std::size_t size) {
  const auto *bytes = static_cast<const unsigned char *>(data);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// Sends two saves through a real pipe from a second thread, as the client
// does, while the test receives them.
struct sender {
  int read_end = -1;
  std::thread thread;
  int result = 1;

  sender(const std::string &save1, const std::string &save2, const char *id = session_id) {
    int ends[2];
    EXPECT_EQ(transfer_sav_pipe(ends), 0);
    read_end = ends[0];
    const int write_end = ends[1];
    thread = std::thread([this, write_end, save1, save2, id]() {
      transfer_sav_pair pair{};
      tessarin_gb_runtime_secure_buffer_init_copy(&pair.buffers[0], save1.data(), save1.size(), 0);
      tessarin_gb_runtime_secure_buffer_init_copy(&pair.buffers[1], save2.data(), save2.size(), 0);
      pair.sizes[0] = save1.size();
      pair.sizes[1] = save2.size();
      pair.values[1] = 7;
      int descriptor = write_end;
      result = transfer_sav_send(transfer_sav_pipe_writer, &descriptor, id, &pair);
      transfer_sav_pair_clear(&pair);
      transfer_sav_close(write_end);
    });
  }
  ~sender() { thread.join(); }
};

struct memory_fixture {
  scratch_dir dir;
  std::unique_ptr<transfer_pak_memory> memory = std::make_unique<transfer_pak_memory>();
  std::unique_ptr<transfer_pak_media_session> media = std::make_unique<transfer_pak_media_session>();

  void carts(const std::string &rom1, const std::string &rom2) {
    dir.write("slot1.gbc", rom1);
    dir.write("slot2.gbc", rom2);
  }
  int receive(sender &from, const char *directory = nullptr, const char *id = session_id) {
    std::memset(media.get(), 0x5A, sizeof(*media));  // prepare must clear what was there
    return transfer_pak_memory_prepare(memory.get(), media.get(), directory != nullptr ? directory : dir.root().c_str(),
                                       id, from.read_end);
  }
};

TEST(MemorySession, ReceivesChecksAndClearsTwoSaves) {
  memory_fixture f;
  f.carts(gb_fixture::rom(0x10, 3), gb_fixture::rom(0x1B, 2));
  const std::string ram1 = gb_fixture::pattern(32768, 1);
  const std::string clock1 = gb_fixture::valid_trailer();
  const std::string save2 = gb_fixture::pattern(8192, 2);
  sender from(ram1 + clock1, save2);
  ASSERT_EQ(f.receive(from), 0);
  EXPECT_FALSE(platform::pipe_is_pipe(from.read_end));  // the descriptor was taken over and closed

  const transfer_pak_memory_slot &slot1 = f.memory->slots[0];
  const transfer_pak_memory_slot &slot2 = f.memory->slots[1];
  EXPECT_EQ(slot1.ram, f.memory->pair.buffers[0].data);
  EXPECT_EQ(slot1.ram_size, 32768u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(slot1.ram), 32768), ram1);
  EXPECT_EQ(slot1.has_rtc, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(slot1.rtc), 48), clock1);
  EXPECT_EQ(slot2.ram_size, 8192u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(slot2.ram), 8192), save2);
  EXPECT_EQ(slot2.has_rtc, 0);
  EXPECT_TRUE(all_zero(slot2.rtc, 48));
  EXPECT_EQ(f.memory->pair.values[1], 7);

  EXPECT_EQ(transfer_pak_media_session_ready(f.media.get(), 0), 1);
  EXPECT_EQ(transfer_pak_media_session_ready(f.media.get(), 1), 1);
  EXPECT_EQ(transfer_pak_media_session_ready(f.media.get(), 2), 0);
  EXPECT_EQ(transfer_pak_media_session_ready(f.media.get(), 3), 0);
  char *rom = transfer_pak_media_session_get_rom(f.media.get(), 1);
  char *ram = transfer_pak_media_session_get_ram(f.media.get(), 1);
  ASSERT_NE(rom, nullptr);
  ASSERT_NE(ram, nullptr);
  EXPECT_EQ(std::string(rom), f.dir.path("slot2.gbc"));
  EXPECT_EQ(std::string(ram), "");
  std::free(rom);
  std::free(ram);
  EXPECT_EQ(transfer_pak_media_session_get_rom(f.media.get(), 2), nullptr);

  transfer_pak_memory_clear(f.memory.get());
  EXPECT_TRUE(all_zero(f.memory.get(), sizeof(transfer_pak_memory)));
  transfer_pak_memory_clear(f.memory.get());  // twice is harmless
  transfer_pak_memory_clear(nullptr);
}

TEST(MemorySession, Mbc2SaveIs512Bytes) {
  memory_fixture f;
  f.carts(gb_fixture::rom(0x06, 0), gb_fixture::rom(0x05, 0));
  sender from(gb_fixture::pattern(512, 1), gb_fixture::pattern(512, 2));
  ASSERT_EQ(f.receive(from), 0);
  EXPECT_EQ(f.memory->slots[0].ram_size, 512u);
  EXPECT_EQ(f.memory->slots[1].ram_size, 512u);
  transfer_pak_memory_clear(f.memory.get());
}

TEST(MemorySession, RejectionsClearEverythingAndCloseThePipe) {
  const std::string ram = gb_fixture::pattern(32768, 1);
  const std::string clock = gb_fixture::valid_trailer();
  const std::string save2 = gb_fixture::pattern(8192, 2);
  const std::string good_rom2 = gb_fixture::rom(0x1B, 2);
  struct row {
    const char *what;
    std::string rom1;
    std::string save1;
    const char *id;
  };
  const row rows[] = {
      {"short ROM", gb_fixture::rom(0x10, 3).substr(0, 335), ram + clock, session_id},
      {"RAM code 6", gb_fixture::rom(0x1B, 6), ram, session_id},
      {"save one byte short", gb_fixture::rom(0x10, 3), (ram + clock).substr(1), session_id},
      {"clock save without trailer", gb_fixture::rom(0x10, 3), ram, session_id},
      {"future clock", gb_fixture::rom(0x10, 3), ram + gb_fixture::trailer(0, 0, 0, 0, gb_fixture::now() + 86400),
       session_id},
      {"blank 32 KiB save", gb_fixture::rom(0x1B, 3), std::string(32768, '\0'), session_id},
      {"MBC2 with 8 KiB", gb_fixture::rom(0x06, 0), ram.substr(0, 8192), session_id},
      {"other session", gb_fixture::rom(0x10, 3), ram + clock, "other"},
  };
  for (const row &r : rows) {
    memory_fixture f;
    f.carts(r.rom1, good_rom2);
    sender from(r.save1, save2, r.id);
    EXPECT_EQ(f.receive(from), -1) << r.what;
    EXPECT_FALSE(platform::pipe_is_pipe(from.read_end)) << r.what;
    EXPECT_TRUE(all_zero(f.memory.get(), sizeof(transfer_pak_memory))) << r.what;
    EXPECT_TRUE(all_zero(f.media.get(), sizeof(transfer_pak_media_session))) << r.what;
  }
  {
    memory_fixture f;  // no ROM for slot 2
    f.dir.write("slot1.gbc", gb_fixture::rom(0x10, 3));
    sender from(ram + clock, save2);
    EXPECT_EQ(f.receive(from), -1);
    EXPECT_TRUE(all_zero(f.media.get(), sizeof(transfer_pak_media_session)));
  }
  {
    memory_fixture f;  // no storage folder
    sender from(ram + clock, save2);
    std::memset(f.media.get(), 0x5A, sizeof(transfer_pak_media_session));
    EXPECT_EQ(transfer_pak_memory_prepare(f.memory.get(), f.media.get(), nullptr, session_id, from.read_end), -1);
    EXPECT_FALSE(platform::pipe_is_pipe(from.read_end));
    EXPECT_TRUE(all_zero(f.memory.get(), sizeof(transfer_pak_memory)));
  }
}

}  // namespace
