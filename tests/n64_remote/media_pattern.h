// Frames, packets and metrics whose every byte follows from their number,
// so that a reader can tell a whole item from a torn one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "n64_runtime/remote_media_ipc.h"

namespace media_pattern {

struct size2 {
  std::uint32_t width;
  std::uint32_t height;
};

inline size2 frame_size(std::uint32_t frame) {
  constexpr size2 sizes[] = {{640, 480}, {1920, 1080}, {320, 240}, {1024, 768}, {7, 5}};
  return sizes[frame % 5];
}

inline unsigned char frame_byte(std::uint32_t frame, std::size_t index) {
  return static_cast<unsigned char>(frame * 131u + index * 7u + (index >> 9));
}

inline std::uint32_t packet_bytes(std::uint32_t packet) { return 4u * (1u + packet % 4096u); }
inline std::uint32_t packet_rate(std::uint32_t packet) { return 8000u + packet % 1000u; }
inline unsigned char packet_byte(std::uint32_t packet, std::size_t index) {
  return static_cast<unsigned char>(packet * 17u + index * 3u + (index >> 8));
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
