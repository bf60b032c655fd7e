// The session record of one N64 run, and the two helpers every session step
// uses to talk to the core: the configuration writer and the debug callback.
#pragma once

#include <atomic>
#include <cstdint>

#include "m64p_plugin.h"
#include "m64p_types.h"
#include "n64_runtime/core_api.h"
#include "n64_runtime/dynlib.h"
#include "n64_runtime/media_session.h"
#include "n64_runtime/memory_session.h"
#include "n64_runtime/options.h"
#include "n64_runtime/remote_media_ipc.h"

// The video plugin's frame read-back: a null buffer asks for the size only.
using ptr_ReadScreen2 = void (*)(void *dest, int *width, int *height, int front);

// Slot order in the record.
inline constexpr int plugin_slot_video = 0;
inline constexpr int plugin_slot_audio = 1;
inline constexpr int plugin_slot_input = 2;
inline constexpr int plugin_slot_rsp = 3;
inline constexpr int plugin_slot_count = 4;

struct plugin_slot {
  std::int32_t type;  // m64p_plugin_type: 2 video, 3 audio, 4 input, 1 RSP
  const char *kind;   // "Video", "Audio", "Input", "RSP"; also the debug context
  const char *path;   // null for the audio placeholder
  tessarin_n64_runtime_dynlib library;
  ptr_PluginShutdown shutdown;
  ptr_ReadScreen2 read_screen;  // video only
  bool started;
  bool attached;
};

// The window-title notice that reports a screenshot outcome.
struct screenshot_notice {
  std::uint32_t window_id;  // 0 when no notice is shown
  std::uint64_t restore_at_ms;
  char saved_title[256];
};

struct frontend_state {
  runtime_options options;
  tessarin_n64_runtime_core core;  // the library and its entry points
  plugin_slot plugins[plugin_slot_count];
  bool core_started;
  bool rom_open;
  bool smoke_screenshot_requested;
  std::atomic<std::int32_t> screenshot_result;  // 0 none, +1 saved, -1 failed
  // The core's last screenshot outcome once a smoke run requested its shot:
  // 0 none reported, +1 saved, -1 failed. Kept apart from screenshot_result,
  // which the notice consumes.
  std::atomic<std::int32_t> smoke_screenshot_outcome;
  screenshot_notice notice;
  bool stop_dispatched;
  std::uint32_t last_frame;
  transfer_pak_media_session media_session;
  bool media_session_active;
  transfer_pak_memory memory_session;
  std::atomic<std::int32_t> emulator_state;  // 1 stopped, 2 running, 3 paused
  std::atomic<std::int32_t> stop_claimed;
  // Capture state.
  std::uint8_t *raw_buffer;
  std::uint64_t raw_capacity;
  std::uint8_t *stream_buffer;  // 640x480x3, allocated on the first capture
  std::uint64_t next_capture_us;
  std::uint64_t last_callback_us;
  producer_metrics metrics;
  bool remote_media_open;
  // The channel's file was cut short under the mapping: nothing more is
  // captured or published, and the run goes on (frame callback only).
  bool remote_media_lost;
  // When the frame callback last issued STOP, for re-issuing a lost one.
  std::uint64_t last_stop_ms;
  // Controllers given a cart that the core left without a pak, told once.
  bool cart_unplugged_told[4];
};

// The record of the executing session; null except while the ROM executes.
extern std::atomic<frontend_state *> g_frontend;

// Zero-fills the record, copies the options in and sets the initial
// emulator state (1, stopped). The plugin slots are filled separately.
void frontend_state_init(frontend_state *state, const runtime_options *options);

// ConfigSetParameter through the session's core. On failure writes
// "N64 Runtime: failed to set %s: %s\n" to standard error; false then.
bool set_parameter(const frontend_state *state, m64p_handle section, const char *name, m64p_type type,
                   const void *value);

// The debug callback of the core and every plugin: one "%s %s: %s\n" line on
// standard output, flushed; verbose messages only with --verbose-log. When
// the core says a controller the runtime gave a Game Boy cart "has nothing
// plugged in", the runtime says once on standard error that the cart does
// not reach the game.
void debug_callback(void *context, int level, const char *message);
