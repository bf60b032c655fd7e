// A complete minimal audio plugin for end-to-end runs with a silent test
// ROM: while a ROM is open it pushes a recognisable packet (audio_pattern.h)
// through the runtime's exported tessarin_n64_runtime_remote_media_audio_pcm
// every 20 ms from a thread of its own. It plays nothing. Switches:
//   TESSARIN_TEST_AUDIO_TONE=1        a 440 Hz tone instead, continuous
//                                     across packets (a lost packet is a
//                                     click in a recording)
//   TESSARIN_TEST_AUDIO_PERIOD_MS=N   a packet every N ms (default 20)
//   TESSARIN_TEST_AUDIO_COUNT_FILE=F  "pushed N" written to F when the ROM
//                                     closes
#define M64P_PLUGIN_PROTOTYPES 1

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "m64p_common.h"
#include "m64p_plugin.h"
#include "m64p_types.h"
#include "n64_runtime/remote_media_ipc.h"
#include "platform/dynlib.h"
#include "tests/standins/audio_pattern.h"

namespace {

using audio_pcm_fn = decltype(&tessarin_n64_runtime_remote_media_audio_pcm);

struct feeder {
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;
  audio_pcm_fn audio_pcm = nullptr;

  void run() {
    const char *tone_text = std::getenv("TESSARIN_TEST_AUDIO_TONE");
    const bool tone = tone_text != nullptr && tone_text[0] == '1';
    const char *period_text = std::getenv("TESSARIN_TEST_AUDIO_PERIOD_MS");
    const long period_ms = period_text != nullptr && std::atol(period_text) > 0 ? std::atol(period_text) : 20;
    unsigned char packet[test_audio_packet_bytes];
    std::uint32_t number = 0;
    std::uint64_t frame = 0;
    std::uint64_t pushed = 0;
    std::unique_lock<std::mutex> guard(lock);
    while (!stop) {
      const audio_pcm_fn send = audio_pcm;
      guard.unlock();
      if (tone) {
        for (std::size_t i = 0; i + 3 < sizeof packet; i += 4, ++frame) {
          const double phase = 2.0 * 3.14159265358979 * 440.0 * static_cast<double>(frame) / test_audio_rate;
          const auto sample = static_cast<std::int16_t>(std::lround(8000.0 * std::sin(phase)));
          const auto bits = static_cast<std::uint16_t>(sample);
          packet[i] = packet[i + 2] = static_cast<unsigned char>(bits & 0xFF);
          packet[i + 1] = packet[i + 3] = static_cast<unsigned char>(bits >> 8);
        }
        ++number;
      } else {
        test_audio_pattern_fill(number++, packet);
      }
      if (send != nullptr) {
        send(packet, static_cast<std::uint32_t>(sizeof packet), test_audio_rate, test_audio_channels);
        ++pushed;
      }
      guard.lock();
      // A full period after each packet, never a burst to catch up: the
      // channel holds one packet, and a source that bunches them up tests
      // the channel, not its reader.
      wake.wait_for(guard, std::chrono::milliseconds(period_ms), [this] { return stop; });
    }
    if (const char *count_file = std::getenv("TESSARIN_TEST_AUDIO_COUNT_FILE")) {
      if (std::FILE *out = std::fopen(count_file, "w")) {
        std::fprintf(out, "pushed %llu\n", static_cast<unsigned long long>(pushed));
        std::fclose(out);
      }
    }
  }

  void start() {
    finish();
    std::lock_guard<std::mutex> guard(lock);
    stop = false;
    thread = std::thread([this] { run(); });
  }

  void finish() {
    {
      std::lock_guard<std::mutex> guard(lock);
      stop = true;
    }
    wake.notify_all();
    if (thread.joinable()) {
      thread.join();
    }
  }

  // A host that unloads the plugin with a ROM still open.
  ~feeder() { finish(); }
};

feeder g_feeder;
bool g_started = false;
int g_volume = 100;
bool g_muted = false;

}  // namespace

extern "C" {

EXPORT m64p_error CALL PluginStartup(m64p_dynlib_handle, void *, void (*)(void *, int, const char *)) {
  if (g_started) {
    return M64ERR_ALREADY_INIT;
  }
  std::lock_guard<std::mutex> guard(g_feeder.lock);
  g_feeder.audio_pcm = reinterpret_cast<audio_pcm_fn>(
      platform::dynlib_main_program_symbol("tessarin_n64_runtime_remote_media_audio_pcm"));
  g_started = true;
  return M64ERR_SUCCESS;
}

EXPORT m64p_error CALL PluginShutdown(void) {
  if (!g_started) {
    return M64ERR_NOT_INIT;
  }
  g_feeder.finish();
  std::lock_guard<std::mutex> guard(g_feeder.lock);
  g_feeder.audio_pcm = nullptr;
  g_started = false;
  return M64ERR_SUCCESS;
}

EXPORT m64p_error CALL PluginGetVersion(m64p_plugin_type *PluginType, int *PluginVersion, int *APIVersion,
                                        const char **PluginNamePtr, int *Capabilities) {
  if (PluginType != nullptr) *PluginType = M64PLUGIN_AUDIO;
  if (PluginVersion != nullptr) *PluginVersion = 0x010000;
  if (APIVersion != nullptr) *APIVersion = 0x020000;
  if (PluginNamePtr != nullptr) *PluginNamePtr = "Tessarin test audio export caller";
  if (Capabilities != nullptr) *Capabilities = 0;
  return M64ERR_SUCCESS;
}

EXPORT int CALL InitiateAudio(AUDIO_INFO) { return 1; }

EXPORT int CALL RomOpen(void) {
  if (!g_started) {
    return 0;
  }
  g_feeder.start();
  return 1;
}

EXPORT void CALL RomClosed(void) { g_feeder.finish(); }

EXPORT void CALL AiDacrateChanged(int) {}
EXPORT void CALL AiLenChanged(void) {}
EXPORT void CALL ProcessAList(void) {}
EXPORT void CALL SetSpeedFactor(int) {}
EXPORT void CALL AiUpdate(int) {}

EXPORT void CALL VolumeUp(void) { g_volume = g_volume + 5 > 100 ? 100 : g_volume + 5; }
EXPORT void CALL VolumeDown(void) { g_volume = g_volume - 5 < 0 ? 0 : g_volume - 5; }
EXPORT int CALL VolumeGetLevel(void) { return g_muted ? 0 : g_volume; }
EXPORT void CALL VolumeSetLevel(int level) {
  g_muted = false;
  g_volume = level < 0 ? 0 : (level > 100 ? 100 : level);
}
EXPORT void CALL VolumeMute(void) { g_muted = !g_muted; }
EXPORT const char *CALL VolumeGetString(void) { return g_muted ? "Mute" : "Tessarin test audio"; }

}  // extern "C"
