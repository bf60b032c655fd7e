// The audio stand-in over the Debian SDL audio plugin, hosted by the real
// Debian core, hands every buffer to the runtime's export; this program
// exports it like the runtime and reads the channel back. Also the test
// audio plugin that feeds the channel on its own.
#define M64P_PLUGIN_PROTOTYPES 1

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "m64p_common.h"
#include "m64p_plugin.h"
#include "n64_runtime/remote_media_ipc.h"
#include "platform/environment.h"
#include "tests/standins/audio_pattern.h"
#include "tests/standins/core_host.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"

namespace {

using sample = std::pair<std::int16_t, std::int16_t>;  // left, right

struct packet {
  std::vector<unsigned char> bytes;
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
};

// Plugins that live in this process report to this program's channel.
class StandinChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test_env::real_core().empty()) {
      GTEST_SKIP() << "the Debian Mupen64Plus core is not installed";
    }
    platform::environment_set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    // The wrapped plugin opens an SDL audio device; no sound card needed.
    platform::environment_set("SDL_AUDIODRIVER", "dummy");
    ASSERT_TRUE(host.start(test_env::real_core(), scratch.path("core"))) << host.error();
    ASSERT_EQ(tessarin_n64_runtime_remote_media_open_writer(scratch.path("media.bin").c_str()), 0);
    channel_open = true;
  }

  void TearDown() override {
    if (channel_open) {
      tessarin_n64_runtime_remote_media_close();
    }
    host.stop();
    SDL_Quit();
  }

  std::uint32_t packets_written() {
    remote_media_header header{};
    EXPECT_EQ(tessarin_n64_runtime_remote_media_read_header(&header), 0);
    return header.audio_packet;
  }

  // The newest packet; false when none arrived since the last read.
  bool newest(packet *out) {
    out->bytes.assign(remote_media_audio_capacity, 0);
    std::uint32_t bytes = 0;
    std::uint64_t age = 0;
    if (tessarin_n64_runtime_remote_media_read_audio(&last_packet, out->bytes.data(), out->bytes.size(), &out->rate,
                                                     &out->channels, &bytes, &age) != 1) {
      return false;
    }
    out->bytes.resize(bytes);
    return true;
  }

  scratch_dir scratch;
  core_host host;
  bool channel_open = false;
  std::uint32_t last_packet = 0xFFFFFFFF;
};

class AudioStandin : public StandinChannel {
 protected:
  void SetUp() override {
    StandinChannel::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    ASSERT_TRUE(plugin.load(test_env::library("tessarin_standin_audio"))) << plugin.error();
    initiate = plugin.symbol<ptr_InitiateAudio>("InitiateAudio");
    rom_open = plugin.symbol<ptr_RomOpen>("RomOpen");
    rom_closed = plugin.symbol<ptr_RomClosed>("RomClosed");
    dacrate_changed = plugin.symbol<ptr_AiDacrateChanged>("AiDacrateChanged");
    len_changed = plugin.symbol<ptr_AiLenChanged>("AiLenChanged");
    ASSERT_TRUE(initiate && rom_open && rom_closed && dacrate_changed && len_changed);
    ASSERT_EQ(plugin.start(host), M64ERR_SUCCESS) << host.messages();
    // Room for any address the AI register can hold and the longest buffer,
    // as the wrapped plugin reads there too.
    rdram.assign(0x1000000 + 0x40000, 0);
    AUDIO_INFO info{};
    info.RDRAM = rdram.data();
    info.AI_DRAM_ADDR_REG = &ai_dram_addr;
    info.AI_LEN_REG = &ai_len;
    info.AI_DACRATE_REG = &ai_dacrate;
    info.AI_CONTROL_REG = &ai_other;
    info.AI_STATUS_REG = &ai_other;
    info.AI_BITRATE_REG = &ai_other;
    info.MI_INTR_REG = &ai_other;
    info.CheckInterrupts = check_interrupts;
    ASSERT_EQ(initiate(info), 1);
  }

  void TearDown() override {
    if (rom_is_open) {
      rom_closed();
    }
    plugin.stop();
    StandinChannel::TearDown();
  }

  void open_rom() {
    ASSERT_EQ(rom_open(), 1) << host.messages();
    rom_is_open = true;
  }

  void set_rate(int system_type, std::uint32_t dacrate) {
    ai_dacrate = dacrate;
    dacrate_changed(system_type);
  }

  // The ROM's samples as the core keeps them: one 32-bit word per sample
  // pair in host order, the N64's word being left then right, big-endian.
  void put(std::uint32_t address, const std::vector<sample> &samples) {
    for (std::size_t k = 0; k < samples.size(); ++k) {
      const std::uint32_t word = static_cast<std::uint32_t>(static_cast<std::uint16_t>(samples[k].first)) << 16 |
                                 static_cast<std::uint16_t>(samples[k].second);
      std::memcpy(rdram.data() + address + 4 * k, &word, 4);
    }
  }

  void play(std::uint32_t address, std::uint32_t length) {
    ai_dram_addr = address;
    ai_len = length;
    len_changed();
  }

  static void check_interrupts() {}

  hosted_plugin plugin;
  ptr_InitiateAudio initiate = nullptr;
  ptr_RomOpen rom_open = nullptr;
  ptr_RomClosed rom_closed = nullptr;
  ptr_AiDacrateChanged dacrate_changed = nullptr;
  ptr_AiLenChanged len_changed = nullptr;
  bool rom_is_open = false;
  std::vector<unsigned char> rdram;
  unsigned int ai_dram_addr = 0;
  unsigned int ai_len = 0;
  unsigned int ai_dacrate = 0;
  unsigned int ai_other = 0;
};

std::vector<sample> ramp(std::size_t count, int seed) {
  std::vector<sample> samples(count);
  for (std::size_t k = 0; k < count; ++k) {
    const int left = static_cast<int>((k * 97 + static_cast<std::size_t>(seed) * 1009) % 65536) - 32768;
    samples[k] = {static_cast<std::int16_t>(left), static_cast<std::int16_t>(-1 - left)};
  }
  return samples;
}

// Interleaved little-endian 16-bit stereo.
std::vector<unsigned char> interleaved(const std::vector<sample> &samples, bool swapped = false) {
  std::vector<unsigned char> bytes;
  for (const sample &s : samples) {
    for (std::int16_t value : {swapped ? s.second : s.first, swapped ? s.first : s.second}) {
      const auto bits = static_cast<std::uint16_t>(value);
      bytes.push_back(static_cast<unsigned char>(bits & 0xFFu));
      bytes.push_back(static_cast<unsigned char>(bits >> 8));
    }
  }
  return bytes;
}

TEST_F(AudioStandin, BuffersArriveAsLittleEndianStereoAtTheRomsRate) {
  open_rom();
  // Before the ROM sets a rate: the wrapped plugin's default frequency.
  std::vector<sample> samples = ramp(256, 0);
  put(0x1000, samples);
  play(0x1000, 1024);
  packet p;
  ASSERT_TRUE(newest(&p));
  EXPECT_EQ(p.rate, 33600u);
  EXPECT_EQ(p.channels, 2u);
  EXPECT_EQ(p.bytes, interleaved(samples));

  struct row {
    int system_type;
    std::uint32_t dacrate;
    std::uint32_t rate;
  };
  const row rows[] = {
      {SYSTEM_NTSC, 1013, 48681812 / 1014},
      {SYSTEM_PAL, 1034, 49656530 / 1035},
      {SYSTEM_MPAL, 1012, 48628316 / 1013},
      {SYSTEM_NTSC, 1104, 48681812 / 1105},
      {9, 1013, 48681812 / 1014},  // an unknown system counts as NTSC
  };
  int seed = 1;
  for (const row &r : rows) {
    set_rate(r.system_type, r.dacrate);
    samples = ramp(1000, seed++);
    put(0x20000, samples);
    play(0x20000, 4000);
    ASSERT_TRUE(newest(&p)) << r.system_type;
    EXPECT_EQ(p.rate, r.rate) << r.system_type;
    EXPECT_EQ(p.channels, 2u);
    EXPECT_EQ(p.bytes, interleaved(samples)) << r.system_type;
  }
}

TEST_F(AudioStandin, LongBuffersGoOutInPacketsOf16384BytesAtMost) {
  open_rom();
  set_rate(SYSTEM_NTSC, 1013);
  std::vector<sample> samples = ramp(5120, 3);  // 20480 bytes
  put(0x4000, samples);
  std::uint32_t before = packets_written();
  play(0x4000, 20480 + 2);  // a half sample at the end is left out
  EXPECT_EQ(packets_written(), before + 2);
  packet p;
  ASSERT_TRUE(newest(&p));
  const std::vector<sample> tail(samples.begin() + 4096, samples.end());
  EXPECT_EQ(p.bytes, interleaved(tail));

  samples.resize(4096);
  before = packets_written();
  play(0x4000, 16384);
  EXPECT_EQ(packets_written(), before + 1);
  ASSERT_TRUE(newest(&p));
  EXPECT_EQ(p.bytes, interleaved(samples));
}

TEST_F(AudioStandin, TheSwapChannelsSettingSwapsTheStream) {
  ASSERT_TRUE(host.set_bool("Audio-SDL", "SWAP_CHANNELS", true));
  open_rom();
  const std::vector<sample> samples = ramp(300, 4);
  put(0x800, samples);
  play(0x800, 1200);
  packet p;
  ASSERT_TRUE(newest(&p));
  EXPECT_EQ(p.bytes, interleaved(samples, true));
}

TEST_F(AudioStandin, NothingOutsideRdramOrShorterThanASampleIsSent) {
  open_rom();
  set_rate(SYSTEM_NTSC, 1013);
  const std::uint32_t before = packets_written();
  play(0x7FF000, 0x2000);  // runs past the 8 MiB of RDRAM
  play(0x1000, 0);
  play(0x1000, 3);
  EXPECT_EQ(packets_written(), before);
  // The upper bits of the address register are not part of the address.
  const std::vector<sample> samples = ramp(64, 5);
  put(0x3000, samples);
  play(0xA0003000, 256);
  packet p;
  ASSERT_TRUE(newest(&p));
  EXPECT_EQ(p.bytes, interleaved(samples));
}

TEST_F(StandinChannel, TheTestAudioPluginFeedsTheChannelWhileARomIsOpen) {
  hosted_plugin plugin;
  ASSERT_TRUE(plugin.load(test_env::library("tessarin_test_audio_export_caller"))) << plugin.error();
  auto version = plugin.symbol<ptr_PluginGetVersion>("PluginGetVersion");
  auto rom_open = plugin.symbol<ptr_RomOpen>("RomOpen");
  auto rom_closed = plugin.symbol<ptr_RomClosed>("RomClosed");
  ASSERT_TRUE(version && rom_open && rom_closed);
  // Everything the core asks of an audio plugin is there.
  for (const char *name : {"InitiateAudio", "AiDacrateChanged", "AiLenChanged", "ProcessAList", "SetSpeedFactor",
                           "VolumeUp", "VolumeDown", "VolumeGetLevel", "VolumeSetLevel", "VolumeMute",
                           "VolumeGetString", "AiUpdate"}) {
    EXPECT_NE(platform::dynlib_symbol(plugin.handle(), name), nullptr) << name;
  }
  m64p_plugin_type type = M64PLUGIN_NULL;
  ASSERT_EQ(version(&type, nullptr, nullptr, nullptr, nullptr), M64ERR_SUCCESS);
  EXPECT_EQ(type, M64PLUGIN_AUDIO);
  ASSERT_EQ(plugin.start(host), M64ERR_SUCCESS);
  EXPECT_EQ(packets_written(), 0u);

  ASSERT_EQ(rom_open(), 1);
  // Two packets in a row, each whole and numbered on from the one before.
  std::vector<std::uint32_t> numbers;
  packet p;
  for (int poll = 0; poll < 1000 && numbers.size() < 2; ++poll) {
    if (newest(&p)) {
      std::uint32_t n = 0;
      ASSERT_TRUE(test_audio_pattern_check(p.bytes.data(), p.bytes.size(), &n)) << p.bytes.size() << " bytes";
      EXPECT_EQ(p.rate, test_audio_rate);
      EXPECT_EQ(p.channels, test_audio_channels);
      numbers.push_back(n);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(numbers.size(), 2u) << "no packets within 5 s";
  EXPECT_LT(numbers[0], numbers[1]);

  rom_closed();
  const std::uint32_t closed_at = packets_written();
  if (newest(&p)) {
    std::uint32_t n = 0;
    ASSERT_TRUE(test_audio_pattern_check(p.bytes.data(), p.bytes.size(), &n));
    numbers.push_back(n);
  }
  // Numbered from 0 for this ROM: the last number counts every packet.
  EXPECT_EQ(numbers.back() + 1, closed_at);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(packets_written(), closed_at) << "packets after the ROM closed";
  EXPECT_EQ(plugin.stop(), M64ERR_SUCCESS);
}

}  // namespace
