/*
 * Serves a controller state that a client keeps rewriting in a file, read on demand from plugin
 * threads. configure and set_clock store the path and an optional clock in atomics before the
 * input plugin starts. The exported function then reads the file and passes the bytes to parse,
 * which checks the fixed header, the reserved bytes, the state range and the record's age. Without
 * a path the export reports 0. With a path and an out pointer it always reports 1, with state 0
 * whenever the file or the record fails.
 */
#include "n64_runtime/remote_input.h"

#include <atomic>
#include <cstring>

#include "platform/wall_clock.h"
#include "platform/shared_read.h"

namespace {

// Set once before the input plugin starts, read from plugin threads.
std::atomic<const char *> g_remote_input_path{nullptr};
std::atomic<tessarin_n64_runtime_remote_input_clock> g_remote_input_clock{nullptr};

constexpr unsigned char record_magic[4] = {'S', '6', '4', 'C'};

std::uint64_t read_be64(const unsigned char *bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) {
    // Big-endian: bytes 00 00 00 00 00 00 01 02 give 0x0102, that is 258.
    value = (value << 8) | bytes[i];
  }
  return value;
}

std::uint64_t system_now_ms() {
  std::uint64_t now = 0;
  // 0 on a clock failure, and parse then rejects every record, since a record's time must be
  // nonzero and not after now.
  return platform::utc_now_ms(&now) ? now : 0;
}

}  // namespace

void tessarin_n64_runtime_remote_input_configure(const char *path) {
  // An empty string is stored as null, so the export treats it like no path at all.
  g_remote_input_path.store(path != nullptr && path[0] != '\0' ? path : nullptr, std::memory_order_release);
}

void tessarin_n64_runtime_remote_input_set_clock(tessarin_n64_runtime_remote_input_clock clock) {
  g_remote_input_clock.store(clock, std::memory_order_release);
}

int tessarin_n64_runtime_remote_input_parse(const unsigned char *bytes, std::size_t count, std::uint64_t now_ms,
                                            std::uint64_t *out) {
  if (out == nullptr) {
    return -1;
  }
  *out = 0;
  if (bytes == nullptr || count != tessarin_n64_runtime_remote_input_record_size ||
      std::memcmp(bytes, record_magic, sizeof record_magic) != 0 || bytes[4] != 1 || bytes[5] != 0 ||
      bytes[6] != 0 || bytes[7] != 0) {
    return -1;
  }
  if ((bytes[8] | bytes[9] | bytes[10] | bytes[11]) == 0) {
    return -1;  // nonzero_word
  }
  const std::uint64_t time_ms = read_be64(bytes + 12);
  const std::uint64_t state = read_be64(bytes + 20);
  // The maximum is 2^18 - 1, so any bit above 17 rejects the record.
  if (state > tessarin_n64_runtime_remote_input_max_state || time_ms == 0) {
    return -1;
  }
  // With time_ms 1000, now 1750 is accepted (age 750) and now 1751 is not.
  if (now_ms < time_ms || now_ms - time_ms > tessarin_n64_runtime_remote_input_max_age_ms) {
    return -1;  // from the future, or stale: a stalled client must not hold inputs
  }
  *out = state;
  return 0;
}

extern "C" int tessarin_n64_runtime_remote_controller_state(uint64_t *out) {
  if (out == nullptr) {
    return 0;
  }
  *out = 0;
  const char *path = g_remote_input_path.load(std::memory_order_acquire);
  if (path == nullptr) {
    return 0;
  }
  // One byte more than a record, so that a longer file is seen as such.
  unsigned char record[tessarin_n64_runtime_remote_input_record_size + 1];
  std::size_t count = 0;
  // A file of 29 bytes or more fills the buffer, gives count 29 and fails the size check, just
  // like a short one.
  if (!platform::shared_read(path, record, sizeof record, &count) ||
      count != tessarin_n64_runtime_remote_input_record_size) {
    return 1;
  }
  const tessarin_n64_runtime_remote_input_clock clock = g_remote_input_clock.load(std::memory_order_acquire);
  const std::uint64_t now = clock != nullptr ? clock() : system_now_ms();
  std::uint64_t state = 0;
  if (tessarin_n64_runtime_remote_input_parse(record, count, now, &state) == 0) {
    *out = state;
  }
  return 1;
}
