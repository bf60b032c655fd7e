// The packets of the test audio plugin libtessarin_test_audio_export_caller:
// 20 ms of 48000 Hz stereo every 20 ms while a ROM is open, numbered from
// 0 per ROM. A reader of the remote media channel recognises them here.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t test_audio_rate = 48000;
inline constexpr std::uint32_t test_audio_channels = 2;
inline constexpr std::size_t test_audio_packet_bytes = 3840;

// Packet n: bytes 0 to 3 hold n (little-endian), byte i from 4 on holds
// (n * 31 + i) modulo 256.
inline void test_audio_pattern_fill(std::uint32_t n, unsigned char *out) {
  for (std::size_t i = 0; i < 4; ++i) {
    out[i] = static_cast<unsigned char>(n >> (8 * i));
  }
  for (std::size_t i = 4; i < test_audio_packet_bytes; ++i) {
    out[i] = static_cast<unsigned char>((n * 31u + i) & 0xFFu);
  }
}

// True when `bytes` (`size` of them) are one whole packet of the pattern;
// its number goes to `n`.
inline bool test_audio_pattern_check(const unsigned char *bytes, std::size_t size, std::uint32_t *n) {
  if (bytes == nullptr || size != test_audio_packet_bytes) {
    return false;
  }
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    number |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  }
  for (std::size_t i = 4; i < size; ++i) {
    if (bytes[i] != static_cast<unsigned char>((number * 31u + i) & 0xFFu)) {
      return false;
    }
  }
  *n = number;
  return true;
}
