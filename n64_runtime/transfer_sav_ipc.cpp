#include "n64_runtime/transfer_sav_ipc.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "n64_runtime/byte_order.h"
#include "n64_runtime/content_hash.h"
#include "platform/clock.h"
#include "platform/pipe.h"

namespace {

constexpr std::uint8_t stream_magic[4] = {'T', 'T', 'P', 'S'};
constexpr std::uint32_t stream_version = 1;
constexpr std::uint32_t stream_item_count = 2;
constexpr unsigned pipe_buffer_size = 4096;

std::atomic<std::uint32_t> g_stall_limit_ms{transfer_sav_default_stall_limit_ms};
std::atomic<std::uint32_t> g_transfer_limit_ms{transfer_sav_default_transfer_limit_ms};

// A pipe being received and the time by which all of it must be there.
struct pipe_source {
  int descriptor;
  std::uint64_t deadline_ms;
};

bool session_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Moves exactly `size` bytes; a call that moves nothing, fails or claims
// more than asked ends the whole transfer.
bool read_exact(transfer_sav_read_fn read, void *context, std::uint8_t *buffer, std::size_t size) {
  while (size > 0) {
    const int request = static_cast<int>(size);
    const int moved = read(context, reinterpret_cast<char *>(buffer), request);
    if (moved <= 0 || moved > request) {
      return false;
    }
    buffer += moved;
    size -= static_cast<std::size_t>(moved);
  }
  return true;
}

bool write_exact(transfer_sav_write_fn write, void *context, const std::uint8_t *data, std::size_t size) {
  while (size > 0) {
    const int request = static_cast<int>(size);
    const int moved = write(context, data, request);
    if (moved <= 0 || moved > request) {
      return false;
    }
    data += moved;
    size -= static_cast<std::size_t>(moved);
  }
  return true;
}

bool hashes_equal(const std::uint8_t *a, const std::uint8_t *b) {
  // Every byte is compared; how far two hashes agree is not worth leaking.
  unsigned difference = 0;
  for (int i = 0; i < 32; ++i) {
    difference |= static_cast<unsigned>(a[i] ^ b[i]);
  }
  return difference == 0;
}

bool payload_size_valid(std::uint64_t size) { return size >= 1 && size <= transfer_sav_max_payload; }

bool receive_items(transfer_sav_read_fn read, void *context, const char *session_id, transfer_sav_pair *pair) {
  std::uint8_t expected_session[32];
  if (session_hash(session_id, expected_session) != 0) {
    return false;
  }
  std::uint8_t header[transfer_sav_stream_header_size];
  if (!read_exact(read, context, header, sizeof(header))) {
    return false;
  }
  if (std::memcmp(header, stream_magic, sizeof(stream_magic)) != 0 || load_be32(header + 4) != stream_version ||
      load_be32(header + 8) != stream_item_count || !hashes_equal(header + 12, expected_session)) {
    return false;
  }
  for (std::uint32_t index = 1; index <= stream_item_count; ++index) {
    std::uint8_t item[transfer_sav_item_header_size];
    if (!read_exact(read, context, item, sizeof(item))) {
      return false;
    }
    const std::uint32_t size = load_be32(item + 8);
    const auto value = static_cast<std::int32_t>(load_be32(item + 12));
    if (load_be32(item) != transfer_sav_item_header_size || load_be32(item + 4) != index || !payload_size_valid(size) ||
        value < 0) {
      return false;
    }
    tessarin_gb_runtime_secure_buffer &buffer = pair->buffers[index - 1];
    if (!tessarin_gb_runtime_secure_buffer_init(&buffer, size, 0)) {
      return false;
    }
    pair->sizes[index - 1] = size;
    pair->values[index - 1] = value;
    if (!read_exact(read, context, buffer.data, size)) {
      return false;
    }
    std::uint8_t digest[32];
    tessarin_gb_runtime_content_sha256(buffer.data, size, digest);
    if (!hashes_equal(digest, item + 16)) {
      return false;
    }
  }
  char extra = 0;
  return read(context, &extra, 1) == 0;
}

}  // namespace

int session_hash(const char *session_id, std::uint8_t hash[32]) {
  if (session_id == nullptr || hash == nullptr) {
    return -1;
  }
  std::size_t length = 0;
  for (; session_id[length] != '\0'; ++length) {
    if (length >= transfer_sav_max_session_id || !session_id_char(session_id[length])) {
      return -1;
    }
  }
  if (length == 0) {
    return -1;
  }
  tessarin_gb_runtime_content_sha256(reinterpret_cast<const std::uint8_t *>(session_id), length, hash);
  return 0;
}

int transfer_sav_send(transfer_sav_write_fn write, void *context, const char *session_id,
                      const transfer_sav_pair *pair) {
  std::uint8_t header[transfer_sav_stream_header_size];
  if (write == nullptr || pair == nullptr || session_hash(session_id, header + 12) != 0) {
    return -1;
  }
  for (int i = 0; i < 2; ++i) {
    const tessarin_gb_runtime_secure_buffer &buffer = pair->buffers[i];
    if (buffer.data == nullptr || !payload_size_valid(pair->sizes[i]) || buffer.size < pair->sizes[i] ||
        pair->values[i] < 0) {
      return -1;
    }
  }
  std::memcpy(header, stream_magic, sizeof(stream_magic));
  store_be32(header + 4, stream_version);
  store_be32(header + 8, stream_item_count);
  if (!write_exact(write, context, header, sizeof(header))) {
    return -1;
  }
  for (std::uint32_t index = 1; index <= stream_item_count; ++index) {
    const std::uint8_t *payload = pair->buffers[index - 1].data;
    const auto size = static_cast<std::uint32_t>(pair->sizes[index - 1]);
    std::uint8_t item[transfer_sav_item_header_size];
    store_be32(item, transfer_sav_item_header_size);
    store_be32(item + 4, index);
    store_be32(item + 8, size);
    store_be32(item + 12, static_cast<std::uint32_t>(pair->values[index - 1]));
    tessarin_gb_runtime_content_sha256(payload, size, item + 16);
    if (!write_exact(write, context, item, sizeof(item)) || !write_exact(write, context, payload, size)) {
      return -1;
    }
  }
  return 0;
}

int transfer_sav_receive(transfer_sav_read_fn read, void *context, const char *session_id,
                         transfer_sav_pair *pair) {
  if (pair == nullptr) {
    return -1;
  }
  *pair = transfer_sav_pair{};
  if (read != nullptr && receive_items(read, context, session_id, pair)) {
    return 0;
  }
  transfer_sav_pair_clear(pair);
  return -1;
}

bool transfer_sav_ready(const std::uint8_t *rom_header, const std::uint8_t *save, std::size_t save_size) {
  static constexpr std::size_t sizes[] = {0, 2048, 8192, 32768, 131072, 65536};
  if (rom_header == nullptr || save == nullptr) {
    return false;
  }
  const std::uint8_t type = rom_header[0x147];
  const std::uint8_t code = rom_header[0x149];
  if (code > 5) {
    return false;
  }
  if (save_size == 32768) {
    bool blank = true;
    for (std::size_t i = 0; i < save_size && blank; ++i) {
      blank = save[i] == 0;
    }
    if (blank) {
      return false;
    }
  }
  std::size_t ram = sizes[code];
  if (ram == 0 && (type == 0x05 || type == 0x06)) {
    ram = 512;
  }
  if (type != 0x0F && type != 0x10) {
    return save_size == ram;
  }
  if (save_size != ram + 48) {
    return false;
  }
  const std::uint8_t *trailer = save + ram;
  for (int group = 0; group < 2; ++group) {
    const std::uint8_t *fields = trailer + 20 * group;
    for (int field = 0; field < 5; ++field) {
      const std::uint8_t *f = fields + 4 * field;
      if (f[1] != 0 || f[2] != 0 || f[3] != 0) {
        return false;
      }
    }
    if (fields[0] > 59 || fields[4] > 59 || fields[8] > 23 || (fields[16] & 0x3E) != 0) {
      return false;
    }
  }
  std::uint64_t stamp = 0;
  for (int i = 7; i >= 0; --i) {
    stamp = stamp << 8 | trailer[40 + i];
  }
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) {
    return false;
  }
  return stamp > 852076799ULL && stamp <= static_cast<std::uint64_t>(now);
}

void transfer_sav_pair_clear(transfer_sav_pair *pair) {
  if (pair == nullptr) {
    return;
  }
  tessarin_gb_runtime_secure_buffer_release(&pair->buffers[0]);
  tessarin_gb_runtime_secure_buffer_release(&pair->buffers[1]);
  tessarin_gb_runtime_secure_zero(pair, sizeof(*pair));
  *pair = transfer_sav_pair{};
}

int transfer_sav_pipe(int descriptors[2]) {
  if (descriptors == nullptr || !platform::pipe_create(descriptors, pipe_buffer_size)) {
    return -1;
  }
  return 0;
}

namespace {

// One read of the pipe, waiting at most `wait_ms` for a byte or the end.
int pipe_read_within(int descriptor, char *buffer, int size, std::uint32_t wait_ms) {
  if (!platform::pipe_is_pipe(descriptor)) {
    return -1;
  }
  if (buffer == nullptr || size < 0) {
    errno = EINVAL;
    return -1;
  }
  if (platform::pipe_wait_readable(descriptor, wait_ms) != platform::pipe_wait_result::ready) {
    return -1;
  }
  return platform::pipe_read(descriptor, buffer, static_cast<unsigned>(size));
}

int pipe_source_reader(void *context, char *buffer, int size) {
  const auto *source = static_cast<const pipe_source *>(context);
  const std::uint64_t now = platform::ticks_ms();
  if (now >= source->deadline_ms) {
    return -1;
  }
  const std::uint64_t left = source->deadline_ms - now;
  const std::uint32_t stall = g_stall_limit_ms.load(std::memory_order_relaxed);
  return pipe_read_within(source->descriptor, buffer, size, left < stall ? static_cast<std::uint32_t>(left) : stall);
}

}  // namespace

int transfer_sav_pipe_read(int *descriptor, char *buffer, int size) {
  if (descriptor == nullptr) {
    return -1;
  }
  // A sender that keeps its end open without finishing must not hold the
  // runtime forever: no byte and no end of stream within the limit fails.
  return pipe_read_within(*descriptor, buffer, size, g_stall_limit_ms.load(std::memory_order_relaxed));
}

int transfer_sav_receive_pipe(int descriptor, const char *session_id, transfer_sav_pair *pair) {
  pipe_source source{descriptor, platform::ticks_ms() + g_transfer_limit_ms.load(std::memory_order_relaxed)};
  return transfer_sav_receive(pipe_source_reader, &source, session_id, pair);
}

int transfer_sav_pipe_write(int *descriptor, const void *data, int size) {
  if (descriptor == nullptr || data == nullptr || size < 0) {
    errno = EINVAL;
    return -1;
  }
  return platform::pipe_write(*descriptor, data, static_cast<unsigned>(size));
}

void transfer_sav_close(int descriptor) {
  if (descriptor >= 0) {
    platform::pipe_close(descriptor);
  }
}

int transfer_sav_pipe_writer(void *context, const void *data, int size) {
  return transfer_sav_pipe_write(static_cast<int *>(context), data, size);
}

void transfer_sav_set_stall_limit_ms(std::uint32_t milliseconds) {
  g_stall_limit_ms.store(milliseconds, std::memory_order_relaxed);
}

std::uint32_t transfer_sav_stall_limit_ms() { return g_stall_limit_ms.load(std::memory_order_relaxed); }

void transfer_sav_set_transfer_limit_ms(std::uint32_t milliseconds) {
  g_transfer_limit_ms.store(milliseconds, std::memory_order_relaxed);
}

std::uint32_t transfer_sav_transfer_limit_ms() { return g_transfer_limit_ms.load(std::memory_order_relaxed); }
