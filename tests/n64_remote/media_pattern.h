// Frames, packets and metrics whose every byte follows from their number,
// so that a reader can tell a whole item from a torn one. Item n is a
// window into one fixed pseudo-random block, starting at an offset that
// depends on n: two items never agree for long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "n64_runtime/remote_media_ipc.h"

namespace media_pattern {

constexpr std::size_t window_slack = 65536;

inline const std::vector<unsigned char> &block() {
  static const std::vector<unsigned char> bytes = [] {
    std::vector<unsigned char> b(remote_media_video_capacity + window_slack);
    std::uint32_t x = 0x12345678u;
    for (unsigned char &v : b) {
      x = x * 1664525u + 1013904223u;
      v = static_cast<unsigned char>(x >> 24);
    }
    return b;
  }();
  return bytes;
}

struct size2 {
  std::uint32_t width;
  std::uint32_t height;
};

inline size2 frame_size(std::uint32_t frame) {
  constexpr size2 sizes[] = {{640, 480}, {1920, 1080}, {320, 240}, {1024, 768}, {7, 5}};
  return sizes[frame % 5];
}

inline const unsigned char *frame_pixels(std::uint32_t frame) {
  return block().data() + (static_cast<std::size_t>(frame) * 7919u) % window_slack;
}

inline std::uint32_t packet_bytes(std::uint32_t packet) { return 4u * (1u + packet % 4096u); }
inline std::uint32_t packet_rate(std::uint32_t packet) { return 8000u + packet % 1000u; }
inline const unsigned char *packet_data(std::uint32_t packet) {
  return block().data() + (static_cast<std::size_t>(packet) * 104729u) % window_slack;
}

inline producer_metrics metrics(std::uint64_t n) {
  producer_metrics m{};
  m.frame_callbacks = n;
  m.interval_count = n * 2;
  m.interval_sum_us = n * 3;
  m.interval_max_us = static_cast<std::uint32_t>(n * 4);
  m.capture_attempts = n * 5;
  m.frames_published = n * 6;
  m.capture_failures = n * 7;
  m.readback_count = n * 8;
  m.readback_sum_us = n * 9;
  m.readback_max_us = static_cast<std::uint32_t>(n * 10);
  m.publish_count = n * 11;
  m.publish_sum_us = n * 12;
  m.publish_max_us = static_cast<std::uint32_t>(n * 13);
  return m;
}

}  // namespace media_pattern
