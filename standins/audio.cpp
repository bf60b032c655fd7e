// Audio plugin stand-in: the Debian SDL audio plugin, and every audio buffer
// the core hands it also goes to the runtime's remote media channel through
// the exported tessarin_n64_runtime_remote_media_audio_pcm, converted the
// way the wrapped plugin converts it for SDL: interleaved little-endian
// 16-bit stereo at the rate the ROM set.
#define M64P_PLUGIN_PROTOTYPES 1

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "m64p_common.h"
#include "m64p_plugin.h"
#include "m64p_types.h"
#include "n64_runtime/remote_media_ipc.h"
#include "standins/standin_support.h"

namespace {

using audio_pcm_fn = decltype(&tessarin_n64_runtime_remote_media_audio_pcm);

struct wrapped_audio {
  ptr_PluginStartup startup;
  ptr_PluginShutdown shutdown;
  ptr_PluginGetVersion get_version;
  ptr_AiDacrateChanged dacrate_changed;
  ptr_AiLenChanged len_changed;
  ptr_InitiateAudio initiate;
  ptr_ProcessAList process_alist;
  ptr_RomClosed rom_closed;
  ptr_RomOpen rom_open;
  ptr_SetSpeedFactor set_speed_factor;
  ptr_VolumeUp volume_up;
  ptr_VolumeDown volume_down;
  ptr_VolumeGetLevel volume_get_level;
  ptr_VolumeSetLevel volume_set_level;
  ptr_VolumeMute volume_mute;
  ptr_VolumeGetString volume_get_string;
  bool complete;
};

struct audio_library {
  standin_wrapped_library library{"audio", "TESSARIN_STANDIN_AUDIO_PLUGIN",
                                  TESSARIN_STANDIN_AUDIO_DEFAULT, nullptr, false};
  wrapped_audio entry{};

  audio_library() {
    platform::dynlib_handle h = standin_wrapped_open(&library);
    wrapped_audio &e = entry;
    e.complete = standin_resolve(h, "PluginStartup", &e.startup) && standin_resolve(h, "PluginShutdown", &e.shutdown) &&
                 standin_resolve(h, "PluginGetVersion", &e.get_version) &&
                 standin_resolve(h, "AiDacrateChanged", &e.dacrate_changed) &&
                 standin_resolve(h, "AiLenChanged", &e.len_changed) &&
                 standin_resolve(h, "InitiateAudio", &e.initiate) &&
                 standin_resolve(h, "ProcessAList", &e.process_alist) &&
                 standin_resolve(h, "RomClosed", &e.rom_closed) && standin_resolve(h, "RomOpen", &e.rom_open) &&
                 standin_resolve(h, "SetSpeedFactor", &e.set_speed_factor) &&
                 standin_resolve(h, "VolumeUp", &e.volume_up) && standin_resolve(h, "VolumeDown", &e.volume_down) &&
                 standin_resolve(h, "VolumeGetLevel", &e.volume_get_level) &&
                 standin_resolve(h, "VolumeSetLevel", &e.volume_set_level) &&
                 standin_resolve(h, "VolumeMute", &e.volume_mute) &&
                 standin_resolve(h, "VolumeGetString", &e.volume_get_string);
  }
  ~audio_library() { standin_wrapped_close(&library); }
  audio_library(const audio_library &) = delete;
  audio_library &operator=(const audio_library &) = delete;
};

// Loaded on first use, unloaded with this library.
const wrapped_audio &wrapped() {
  static const audio_library loaded;
  return loaded.entry;
}

// The wrapped plugin's rate before the ROM sets one, and its default for
// the "DEFAULT_FREQUENCY" setting.
constexpr std::uint32_t default_frequency = 33600;
// RDRAM is at most 8 MiB; a buffer reaching past it is not audio.
constexpr std::uint32_t rdram_limit = 0x800000;
// The channel's audio area holds one packet of at most this many bytes.
constexpr std::uint32_t packet_limit = 16384;

std::atomic<audio_pcm_fn> g_audio_pcm{nullptr};
standin_core_config g_config{};
AUDIO_INFO g_info{};
std::atomic<std::uint32_t> g_rate{default_frequency};
std::atomic<bool> g_swap_channels{false};

// The video clock of the system type, as the wrapped plugin takes it
// (unknown types count as NTSC).
std::uint32_t video_clock(int system_type) {
  switch (system_type) {
    case SYSTEM_PAL:
      return 49656530;
    case SYSTEM_MPAL:
      return 48628316;
    default:
      return 48681812;
  }
}

// RDRAM keeps each 32-bit word in host order, so on a little-endian host
// an N64 sample pair "Lh Ll Rh Rl" lies as "Rl Rh Ll Lh"; swapping the two
// halves of each word gives left then right, each little-endian.
void convert(const unsigned char *source, std::uint32_t size, bool swap_channels, unsigned char *out) {
  for (std::uint32_t i = 0; i < size; i += 4) {
    const std::uint32_t left = swap_channels ? i : i + 2;
    const std::uint32_t right = swap_channels ? i + 2 : i;
    out[i] = source[left];
    out[i + 1] = source[left + 1];
    out[i + 2] = source[right];
    out[i + 3] = source[right + 1];
  }
}

void publish_buffer() {
  audio_pcm_fn audio_pcm = g_audio_pcm.load(std::memory_order_acquire);
  if (audio_pcm == nullptr || g_info.RDRAM == nullptr || g_info.AI_DRAM_ADDR_REG == nullptr ||
      g_info.AI_LEN_REG == nullptr) {
    return;
  }
  const std::uint32_t address = *g_info.AI_DRAM_ADDR_REG & 0xFFFFFFu;
  // Whole stereo samples only, as the wrapped plugin takes them.
  const std::uint32_t length = *g_info.AI_LEN_REG / 4u * 4u;
  if (length == 0 || address > rdram_limit || length > rdram_limit - address) {
    return;
  }
  const std::uint32_t rate = g_rate.load(std::memory_order_relaxed);
  const bool swap = g_swap_channels.load(std::memory_order_relaxed);
  unsigned char packet[packet_limit];
  for (std::uint32_t offset = 0; offset < length; offset += packet_limit) {
    const std::uint32_t size = length - offset < packet_limit ? length - offset : packet_limit;
    convert(g_info.RDRAM + address + offset, size, swap, packet);
    audio_pcm(packet, size, rate, 2);
  }
}

}  // namespace

extern "C" {

EXPORT m64p_error CALL PluginStartup(m64p_dynlib_handle CoreLibHandle, void *Context,
                                     void (*DebugCallback)(void *, int, const char *)) {
  const wrapped_audio &w = wrapped();
  if (!w.complete) {
    return M64ERR_INCOMPATIBLE;
  }
  const m64p_error result = w.startup(CoreLibHandle, Context, DebugCallback);
  if (result == M64ERR_SUCCESS) {
    standin_core_config_bind(CoreLibHandle, &g_config);
    g_audio_pcm.store(standin_runtime_export<audio_pcm_fn>("tessarin_n64_runtime_remote_media_audio_pcm"),
                      std::memory_order_release);
  }
  return result;
}

EXPORT m64p_error CALL PluginShutdown(void) {
  const wrapped_audio &w = wrapped();
  if (!w.complete) {
    return M64ERR_NOT_INIT;
  }
  g_audio_pcm.store(nullptr, std::memory_order_release);
  g_config = standin_core_config{};
  g_info = AUDIO_INFO{};
  return w.shutdown();
}

EXPORT m64p_error CALL PluginGetVersion(m64p_plugin_type *PluginType, int *PluginVersion, int *APIVersion,
                                        const char **PluginNamePtr, int *Capabilities) {
  const wrapped_audio &w = wrapped();
  if (!w.complete) {
    return M64ERR_INCOMPATIBLE;
  }
  return w.get_version(PluginType, PluginVersion, APIVersion, PluginNamePtr, Capabilities);
}

EXPORT void CALL AiDacrateChanged(int SystemType) {
  const wrapped_audio &w = wrapped();
  if (g_info.AI_DACRATE_REG != nullptr) {
    g_rate.store(video_clock(SystemType) / (*g_info.AI_DACRATE_REG + 1u), std::memory_order_relaxed);
  }
  if (w.complete) {
    w.dacrate_changed(SystemType);
  }
}

EXPORT void CALL AiLenChanged(void) {
  const wrapped_audio &w = wrapped();
  // Before the wrapped plugin, which may wait for its device to drain.
  publish_buffer();
  if (w.complete) {
    w.len_changed();
  }
}

EXPORT int CALL InitiateAudio(AUDIO_INFO Audio_Info) {
  const wrapped_audio &w = wrapped();
  if (!w.complete) {
    return 0;
  }
  g_info = Audio_Info;
  return w.initiate(Audio_Info);
}

EXPORT void CALL ProcessAList(void) {
  const wrapped_audio &w = wrapped();
  if (w.complete) {
    w.process_alist();
  }
}

EXPORT void CALL RomClosed(void) {
  const wrapped_audio &w = wrapped();
  if (w.complete) {
    w.rom_closed();
  }
}

EXPORT int CALL RomOpen(void) {
  const wrapped_audio &w = wrapped();
  if (!w.complete) {
    return 0;
  }
  const int result = w.rom_open();
  // The wrapped plugin has its settings in place once it started.
  const int frequency =
      standin_core_config_int(&g_config, "Audio-SDL", "DEFAULT_FREQUENCY", static_cast<int>(default_frequency));
  g_rate.store(frequency > 0 ? static_cast<std::uint32_t>(frequency) : default_frequency, std::memory_order_relaxed);
  g_swap_channels.store(standin_core_config_bool(&g_config, "Audio-SDL", "SWAP_CHANNELS", false),
                        std::memory_order_relaxed);
  return result;
}

EXPORT void CALL SetSpeedFactor(int percent) {
  const wrapped_audio &w = wrapped();
  if (w.complete) {
    w.set_speed_factor(percent);
  }
}

EXPORT void CALL VolumeUp(void) {
  const wrapped_audio &w = wrapped();
  if (w.complete) {
    w.volume_up();
  }
}

EXPORT void CALL VolumeDown(void) {
  const wrapped_audio &w = wrapped();
  if (w.complete) {
    w.volume_down();
  }
}

EXPORT int CALL VolumeGetLevel(void) {
  const wrapped_audio &w = wrapped();
  return w.complete ? w.volume_get_level() : 0;
}

EXPORT void CALL VolumeSetLevel(int level) {
  const wrapped_audio &w = wrapped();
  if (w.complete) {
    w.volume_set_level(level);
  }
}

EXPORT void CALL VolumeMute(void) {
  const wrapped_audio &w = wrapped();
  if (w.complete) {
    w.volume_mute();
  }
}

EXPORT const char *CALL VolumeGetString(void) {
  const wrapped_audio &w = wrapped();
  return w.complete ? w.volume_get_string() : nullptr;
}

}  // extern "C"
