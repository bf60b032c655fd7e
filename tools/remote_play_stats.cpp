#include "tools/remote_play_stats.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace {

// Microseconds as milliseconds with one decimal.
std::string ms(std::uint64_t us) {
  char text[32];
  std::snprintf(text, sizeof(text), "%" PRIu64 ".%" PRIu64, us / 1000, us % 1000 / 100);
  return text;
}

std::uint64_t average(std::uint64_t sum, std::uint64_t count) { return count == 0 ? 0 : sum / count; }

}  // namespace

std::uint64_t remote_play_percentile(const remote_play_samples &samples, double percent) {
  if (samples.values.empty()) return 0;
  std::vector<std::uint64_t> sorted = samples.values;
  const double rank = std::ceil(percent / 100.0 * static_cast<double>(sorted.size()));
  std::size_t index = rank < 1.0 ? 0 : static_cast<std::size_t>(rank) - 1;
  index = std::min(index, sorted.size() - 1);
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(index), sorted.end());
  return sorted[index];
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
  std::snprintf(line, sizeof(line), "INPUT 0X%05" PRIX32, view.input_state);
  lines.emplace_back(line);
  return lines;
}

std::string remote_play_latency_summary(const char *name, const remote_play_samples &samples) {
  char line[160];
  std::snprintf(line, sizeof(line), "%s: %zu samples, median %" PRIu64 " us, p99 %" PRIu64 " us", name,
                samples.values.size(), remote_play_percentile(samples, 50), remote_play_percentile(samples, 99));
  return line;
}
