// Zeroing the optimiser keeps, and buffers kept out of the page file.
#pragma once

#include <cstddef>
#include <cstdint>

struct tessarin_gb_runtime_secure_buffer {
  std::uint8_t *data;  // null for an empty buffer
  std::uint64_t size;
  bool locked;  // the bytes are locked in physical memory
};

// Flag bit 0 of init: locking is required, not just attempted.
inline constexpr unsigned tessarin_gb_runtime_secure_buffer_require_lock = 1;
inline constexpr std::size_t tessarin_gb_runtime_secure_buffer_max_size = 1048576;

// Sets every byte to 0 with stores the optimiser may not remove; a null
// pointer or length 0 does nothing.
void tessarin_gb_runtime_secure_zero(void *data, std::size_t length);

// The buffer holds `size` zero bytes, locked when possible (required with
// flag bit 0). False for a null buffer, size above 1 MiB, flags above 1, or
// a failed allocation or required lock; the record is then empty.
bool tessarin_gb_runtime_secure_buffer_init(tessarin_gb_runtime_secure_buffer *buffer, std::size_t size,
                                            unsigned flags);

// As init, then copies `length` bytes of `source` in. False also for a null
// source with a length above 0.
bool tessarin_gb_runtime_secure_buffer_init_copy(tessarin_gb_runtime_secure_buffer *buffer, const void *source,
                                                 std::size_t length, int flags);

// Zeroes the bytes and keeps the buffer.
void tessarin_gb_runtime_secure_buffer_clear(tessarin_gb_runtime_secure_buffer *buffer);

// Zeroes, unlocks and frees the bytes and empties the record; null is ignored.
void tessarin_gb_runtime_secure_buffer_release(tessarin_gb_runtime_secure_buffer *buffer);
