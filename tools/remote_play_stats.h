// What the viewer measures and shows: latency samples with their median and
// 99th percentile, and the text of the statistics overlay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "n64_runtime/remote_media_ipc.h"

// Times in microseconds kept as counts in fixed steps, so a session of hours
// costs no more memory, and summing it up no more time, than a minute: exact
// below 65,536 us, in steps of 1,024 us above, up to about 10 s; anything
// longer counts in the last step.
struct remote_play_samples {
  std::vector<std::uint32_t> counts;  // one per step, sized by the first sample
  std::uint64_t total = 0;
};

void remote_play_samples_add(remote_play_samples *samples, std::uint64_t us);

// Nearest-rank percentile (0 < percent <= 100) of the samples, as the first
// time of its step; 0 when there are none.
std::uint64_t remote_play_percentile(const remote_play_samples &samples, double percent);

// What the viewer knows besides the producer's record.
struct remote_play_view_stats {
  std::uint32_t frame_number = 0;  // the frame shown
  std::uint64_t frames_shown = 0;
  std::uint64_t frame_age_us = 0;  // of the frame shown, when it was read
  std::uint64_t audio_packets = 0;
  std::uint32_t audio_rate = 0;
  std::uint64_t audio_age_us = 0;
  std::uint32_t input_state = 0;
  bool metrics_stable = false;  // `metrics` holds a stable copy
  producer_metrics metrics{};
};

// The overlay's lines (upper case, at most 52 characters each).
std::vector<std::string> remote_play_stats_lines(const remote_play_view_stats &view,
                                                 const remote_play_samples &present_latency_us);

// "frames N, ... median X us, p99 Y us" for the closing report.
std::string remote_play_latency_summary(const char *name, const remote_play_samples &samples);
