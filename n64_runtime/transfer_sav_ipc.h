// The transfer-save stream: two Game Boy saves sent over an anonymous pipe
// as "TTPS" header, item 1, item 2, end of stream (all integers big-endian).
#pragma once

#include <cstddef>
#include <cstdint>

#include "n64_runtime/secure_memory.h"

inline constexpr std::size_t transfer_sav_stream_header_size = 44;
inline constexpr std::size_t transfer_sav_item_header_size = 48;
inline constexpr std::uint32_t transfer_sav_max_payload = 131120;  // 128 KiB RAM + 48-byte clock
inline constexpr std::size_t transfer_sav_max_session_id = 160;
inline constexpr std::uint32_t transfer_sav_default_stall_limit_ms = 10000;
// The largest stream is 262,381 bytes, which a local sender writes in
// milliseconds; the limit leaves room for a sender slowed by a busy machine.
inline constexpr std::uint32_t transfer_sav_default_transfer_limit_ms = 30000;

// The two received saves (item 1, item 2); also the input of a send.
struct transfer_sav_pair {
  tessarin_gb_runtime_secure_buffer buffers[2];
  std::uint64_t sizes[2];
  std::int32_t values[2];
};

// Transfer functions move at most `size` bytes and return the count moved,
// 0 at the end of the stream, or a negative number on error.
using transfer_sav_read_fn = int (*)(void *context, char *buffer, int size);
using transfer_sav_write_fn = int (*)(void *context, const void *data, int size);

// 0 with the SHA-256 of the id's characters; -1 for a null, empty or over
// 160-character id, or one with a character outside [A-Za-z0-9_-].
int session_hash(const char *session_id, std::uint8_t hash[32]);

// Writes the whole stream. -1 for an invalid id or pair (checked before any
// byte is written) or a failed write.
int transfer_sav_send(transfer_sav_write_fn write, void *context, const char *session_id,
                      const transfer_sav_pair *pair);

// 0 with the pair filled from a complete, well-formed stream for this
// session; -1 otherwise, with the pair released (zeroed) and emptied.
int transfer_sav_receive(transfer_sav_read_fn read, void *context, const char *session_id,
                         transfer_sav_pair *pair);

// True when the save fits the cart whose first 336 ROM bytes are
// `rom_header` (type at 0x147, RAM size code at 0x149).
bool transfer_sav_ready(const std::uint8_t *rom_header, const std::uint8_t *save, std::size_t save_size);

// Releases both buffers (zeroing them) and zeroes the record.
void transfer_sav_pair_clear(transfer_sav_pair *pair);

// A new pipe, read end first. The write end is not inherited by children;
// the read end is. -1 on failure with nothing left open.
int transfer_sav_pipe(int descriptors[2]);

// Reads at most `size` bytes. -1 when the descriptor is not a pipe, or when
// no byte and no end of stream arrived within the stall limit; otherwise
// the read's result (0 at the end of the stream).
int transfer_sav_pipe_read(int *descriptor, char *buffer, int size);

// transfer_sav_receive from the read end of a pipe, bounded twice: each read
// waits at most the stall limit, and the whole stream (through its end) must
// arrive within the transfer limit from this call, so a sender dripping
// bytes just inside the stall limit cannot hold the caller either.
int transfer_sav_receive_pipe(int descriptor, const char *session_id, transfer_sav_pair *pair);

// Writes at most `size` bytes; the write's result.
int transfer_sav_pipe_write(int *descriptor, const void *data, int size);

// Closes a descriptor of 0 or more; a negative one is ignored.
void transfer_sav_close(int descriptor);

// Transfer function over a pipe for send: `context` points to the int
// descriptor.
int transfer_sav_pipe_writer(void *context, const void *data, int size);

// How long a pipe read waits for a byte or the end of the stream before it
// fails (default 10 s); process-wide.
void transfer_sav_set_stall_limit_ms(std::uint32_t milliseconds);
std::uint32_t transfer_sav_stall_limit_ms();

// How long a whole pipe receive may take (default 30 s); process-wide.
void transfer_sav_set_transfer_limit_ms(std::uint32_t milliseconds);
std::uint32_t transfer_sav_transfer_limit_ms();
