// SHA-256 (FIPS 180-4) for received saves and session ids.
#pragma once

#include <cstddef>
#include <cstdint>

struct tessarin_gb_runtime_content_sha256_context {
  std::uint32_t state[8];
  std::uint64_t length;  // bytes hashed so far
  std::uint8_t block[64];
  std::uint32_t block_fill;  // bytes waiting in block
};

void tessarin_gb_runtime_content_sha256_init(tessarin_gb_runtime_content_sha256_context *context);

void tessarin_gb_runtime_content_sha256_update(tessarin_gb_runtime_content_sha256_context *context,
                                               const std::uint8_t *data, std::size_t length);

// Writes the digest and zeroes the context.
void tessarin_gb_runtime_content_sha256_finish(tessarin_gb_runtime_content_sha256_context *context,
                                               std::uint8_t digest[32]);

void tessarin_gb_runtime_content_sha256(const std::uint8_t *data, std::size_t length, std::uint8_t digest[32]);

// 64 lower-case hexadecimal digits and a terminator.
void tessarin_gb_runtime_content_sha256_hex(const std::uint8_t digest[32], char text[65]);

// Whether the CPU's SHA instructions are used. They are used when the CPU
// reports them; allowing them off forces the portable code (tests compare
// both). Returns whether the accelerated code is in use afterwards.
bool tessarin_gb_runtime_content_sha256_allow_accelerated(bool allow);
bool tessarin_gb_runtime_content_sha256_accelerated();
