/*
 * Collects latency samples in a fixed-size histogram, reads percentiles back from it, and formats
 * the overlay lines and the closing summary. remote_play_samples_add allocates every step on the
 * first sample and then only increments counters. remote_play_percentile walks the cumulative
 * counts up to the nearest rank. The overlay text combines the viewer's own counters, the
 * producer's record and those percentiles.
 */
#include "tools/remote_play_stats.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace {

// Microseconds as milliseconds with one decimal.
std::string ms(std::uint64_t us) {
  char text[32];
  // The fraction is truncated, not rounded: 12,345 us gives "12.3" and 999 us gives "0.9".
  std::snprintf(text, sizeof(text), "%" PRIu64 ".%" PRIu64, us / 1000, us % 1000 / 100);
  return text;
}

// A zero count yields 0 instead of dividing by zero, e.g. before any readback has been timed.
std::uint64_t average(std::uint64_t sum, std::uint64_t count) { return count == 0 ? 0 : sum / count; }

constexpr std::uint64_t exact_below_us = 65536;
constexpr std::uint64_t coarse_step_us = 1024;
// With 9,700 coarse steps the last one starts at 65,536 + 9,699 * 1,024 = 9,997,312 us, and longer
// times are clamped into it.
constexpr std::size_t step_count = exact_below_us + 9700;  // to about 10 s

std::size_t step_of(std::uint64_t us) {
  // For example 70,000 us lands in step 65,536 + 4,464 / 1,024 = 65,540, which first_time_of
  // reports as 69,632 us.
  if (us < exact_below_us) return static_cast<std::size_t>(us);
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(exact_below_us + (us - exact_below_us) / coarse_step_us, step_count - 1));
}

std::uint64_t first_time_of(std::size_t step) {
  if (step < exact_below_us) return step;
  return exact_below_us + (step - exact_below_us) * coarse_step_us;
}

}  // namespace

void remote_play_samples_add(remote_play_samples *samples, std::uint64_t us) {
  if (samples->counts.empty()) samples->counts.assign(step_count, 0);
  std::uint32_t &count = samples->counts[step_of(us)];
  // A full counter stops counting, and total stops with it, so total always equals the sum of the
  // counts and the walk in remote_play_percentile reaches every rank.
  if (count != UINT32_MAX) {
    ++count;
    ++samples->total;
  }
}

std::uint64_t remote_play_percentile(const remote_play_samples &samples, double percent) {
  if (samples.total == 0) return 0;
  // Nearest rank: with 200 samples the 99th percentile has rank ceil(198) = 198, so index 197. A
  // percent of 0 or less gives index 0, and above 100 the clamp keeps the last sample.
  const double rank = std::ceil(percent / 100.0 * static_cast<double>(samples.total));
  std::uint64_t index = rank < 1.0 ? 0 : static_cast<std::uint64_t>(rank) - 1;
  index = std::min(index, samples.total - 1);
  std::uint64_t seen = 0;
  for (std::size_t step = 0; step < samples.counts.size(); ++step) {
    seen += samples.counts[step];
    if (seen > index) return first_time_of(step);
  }
  return 0;
}

std::vector<std::string> remote_play_stats_lines(const remote_play_view_stats &view,
                                                 const remote_play_samples &present_latency_us) {
  std::vector<std::string> lines;
  char line[96];
  const producer_metrics &m = view.metrics;
  std::snprintf(line, sizeof(line), "FRAME %" PRIu32 "  SHOWN %" PRIu64 "  AGE %s MS", view.frame_number,
                view.frames_shown, ms(view.frame_age_us).c_str());
  lines.emplace_back(line);
  std::snprintf(line, sizeof(line), "SHOWN AFTER PUBLISH: MEDIAN %s MS  P99 %s MS",
                ms(remote_play_percentile(present_latency_us, 50)).c_str(),
                ms(remote_play_percentile(present_latency_us, 99)).c_str());
  lines.emplace_back(line);
  // Until the producer's record is stable, its four lines are replaced by one notice, so the
  // overlay is shorter.
  if (!view.metrics_stable) {
    lines.emplace_back("PRODUCER: NO STABLE RECORD YET");
  } else {
    std::snprintf(line, sizeof(line), "PUBLISHED %" PRIu64 "  FAILED %" PRIu64 "  CALLBACKS %" PRIu64,
                  m.frames_published, m.capture_failures, m.frame_callbacks);
    lines.emplace_back(line);
    std::snprintf(line, sizeof(line), "CAPTURE AVG %s MS  MAX %s MS",
                  ms(average(m.readback_sum_us, m.readback_count)).c_str(), ms(m.readback_max_us).c_str());
    lines.emplace_back(line);
    std::snprintf(line, sizeof(line), "PUBLISH AVG %s MS  MAX %s MS",
                  ms(average(m.publish_sum_us, m.publish_count)).c_str(), ms(m.publish_max_us).c_str());
    lines.emplace_back(line);
    std::snprintf(line, sizeof(line), "FRAME INTERVAL AVG %s MS  MAX %s MS",
                  ms(average(m.interval_sum_us, m.interval_count)).c_str(), ms(m.interval_max_us).c_str());
    lines.emplace_back(line);
  }
  std::snprintf(line, sizeof(line), "AUDIO %" PRIu64 " PACKETS  %" PRIu32 " HZ  AGE %s MS", view.audio_packets,
                view.audio_rate, ms(view.audio_age_us).c_str());
  lines.emplace_back(line);
  // Five hex digits cover the 18 input bits, e.g. 0X3FFFF with every input held.
  std::snprintf(line, sizeof(line), "INPUT 0X%05" PRIX32, view.input_state);
  lines.emplace_back(line);
  return lines;
}

std::string remote_play_latency_summary(const char *name, const remote_play_samples &samples) {
  char line[160];
  // A snprintf that does not fit the 160-byte buffer is truncated, which a very long name can
  // cause.
  std::snprintf(line, sizeof(line), "%s: %" PRIu64 " samples, median %" PRIu64 " us, p99 %" PRIu64 " us", name,
                samples.total, remote_play_percentile(samples, 50), remote_play_percentile(samples, 99));
  return line;
}
