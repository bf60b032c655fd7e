// Command line of tessarin_remote_play.
#pragma once

#include <cstdint>
#include <string>

#include "tools/remote_client.h"

// Exit statuses of the viewer.
inline constexpr int remote_play_exit_ok = 0;             // the runtime ended with 0 when asked
inline constexpr int remote_play_exit_usage = 1;          // bad command line
inline constexpr int remote_play_exit_start_failed = 2;   // the session could not be set up
inline constexpr int remote_play_exit_runtime_ended = 3;  // the runtime had to be ended
inline constexpr int remote_play_exit_runtime_error = 4;  // it ended by itself or with an error code
inline constexpr int remote_play_exit_no_channel = 5;     // the media channel never appeared
inline constexpr int remote_play_exit_no_window = 6;      // no window or renderer

struct remote_play_options {
  remote_client_setup setup;
  // Non-zero: no window, no sound; end the session after this many frames.
  std::uint32_t headless_frames = 0;
  // Non-zero: end the session after this many seconds, as closing the
  // window does.
  std::uint32_t seconds = 0;
  // Inputs held all the time on top of the keyboard and pads (18 bits).
  std::uint32_t hold_state = 0;
  // Non-zero: ask for a screenshot once this many frames have arrived.
  std::uint32_t screenshot_at = 0;
  std::uint32_t channel_timeout_ms = 60000;
  std::uint32_t stop_timeout_ms = 15000;
  std::uint32_t screenshot_timeout_ms = 5000;
  // The controller state is rewritten at least this often.
  std::uint32_t input_period_ms = 4;
  std::uint32_t report_ms = 0;  // 0: no periodic report
  int scale = 1;
  bool show_stats = false;
  // Non-empty: one line per shown frame with its number and latencies.
  std::string latency_log;
  std::string wav;  // every audio packet received, when not empty
};

// 0 accepted, 1 usage error (`error` says why), 2 help asked for. Defaults
// come from remote_client_default_setup(); the session folder defaults to
// a fresh folder under the system's temporary folder.
int remote_play_parse(int argc, const char *const *argv, remote_play_options *options, std::string *error);

extern const char *const remote_play_usage_text;
