#include "n64_runtime/remote_media_ipc.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>

#include "platform/clock.h"
#include "platform/mapped_file.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
#define TESSARIN_SCALER_SSSE3 1
#endif

namespace {

static_assert(std::endian::native == std::endian::little, "the channel is little-endian");
// Counters are shared with another process: they must be address-free.
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::int32_t>::is_always_lock_free);

// Header offsets.
constexpr std::size_t off_magic = 0;
constexpr std::size_t off_version = 8;
constexpr std::size_t off_screenshot_state = 12;
constexpr std::size_t off_video_seq = 16;
constexpr std::size_t off_video_frame = 20;
constexpr std::size_t off_video_width = 24;
constexpr std::size_t off_video_height = 28;
constexpr std::size_t off_video_format = 32;
constexpr std::size_t off_video_bytes = 36;
constexpr std::size_t off_video_time_us = 40;
constexpr std::size_t off_metrics_seq = 48;
constexpr std::size_t off_metrics = 56;
constexpr std::size_t off_audio_seq = 160;
constexpr std::size_t off_audio_packet = 164;
constexpr std::size_t off_audio_rate = 168;
constexpr std::size_t off_audio_channels = 172;
constexpr std::size_t off_audio_bytes = 176;
constexpr std::size_t off_audio_time_us = 184;
static_assert(off_metrics + sizeof(producer_metrics) == off_audio_seq);

constexpr char channel_magic[8] = {'S', '6', '4', 'I', 'P', 'C', '1', '\0'};
constexpr int read_samples = 4;

constexpr std::uint32_t max_video_width = 1920;
constexpr std::uint32_t max_video_height = 1080;
constexpr std::uint32_t min_audio_rate = 8000;
constexpr std::uint32_t max_audio_rate = 192000;

// One channel per process. The view pointer is read by plugin threads (the
// audio export) while the main thread opens and closes.
std::atomic<unsigned char *> g_shared{nullptr};
platform::mapped_file g_channel;

std::uint32_t load32(const unsigned char *base, std::size_t offset) {
  std::uint32_t value;
  std::memcpy(&value, base + offset, sizeof value);
  return value;
}

std::uint64_t load64(const unsigned char *base, std::size_t offset) {
  std::uint64_t value;
  std::memcpy(&value, base + offset, sizeof value);
  return value;
}

void store32(unsigned char *base, std::size_t offset, std::uint32_t value) {
  std::memcpy(base + offset, &value, sizeof value);
}

void store64(unsigned char *base, std::size_t offset, std::uint64_t value) {
  std::memcpy(base + offset, &value, sizeof value);
}

std::atomic_ref<std::uint32_t> counter(unsigned char *base, std::size_t offset) {
  return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t *>(base + offset));
}

std::atomic_ref<std::int32_t> screenshot_state(unsigned char *base) {
  return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t *>(base + off_screenshot_state));
}

std::uint64_t now_us() { return platform::ticks_ms() * 1000u; }

// GCC's ThreadSanitizer rejects thread fences. Its builds run on x86-64,
// which keeps loads in order with loads and stores with stores, so there a
// compiler barrier gives the same code as the fence does.
void fence(std::memory_order order) {
#if defined(__SANITIZE_THREAD__)
  std::atomic_signal_fence(order);
#else
  std::atomic_thread_fence(order);
#endif
}

// Sequence-counter write: odd while the payload changes. The release fence
// keeps the payload stores after the odd store; the release store of the
// even value keeps them before it.
std::uint32_t begin_write(std::atomic_ref<std::uint32_t> seq) {
  const std::uint32_t odd = seq.load(std::memory_order_relaxed) | 1u;
  seq.store(odd, std::memory_order_relaxed);
  fence(std::memory_order_release);
  return odd;
}

void end_write(std::atomic_ref<std::uint32_t> seq, std::uint32_t odd) {
  seq.store(odd + 1u, std::memory_order_release);
}

// Reader side: the acquire fence keeps the payload loads before the
// closing counter load.
bool still_stable(std::atomic_ref<std::uint32_t> seq, std::uint32_t sample) {
  fence(std::memory_order_acquire);
  return seq.load(std::memory_order_relaxed) == sample;
}

// Takes counter samples until an even one, from the shared budget; false
// when the budget runs out.
bool even_sample(std::atomic_ref<std::uint32_t> seq, int *samples_left, std::uint32_t *sample) {
  while (*samples_left > 0) {
    --*samples_left;
    const std::uint32_t s = seq.load(std::memory_order_acquire);
    if ((s & 1u) == 0) {
      *sample = s;
      return true;
    }
  }
  return false;
}

struct area_layout {
  std::size_t seq;
  std::size_t number;
  std::size_t first_field;
  std::size_t second_field;
  std::size_t third_field;  // video format; unused for audio
  std::size_t bytes;
  std::size_t time_us;
  std::size_t payload;
  std::size_t capacity;
};

constexpr area_layout video_area{off_video_seq,    off_video_frame, off_video_width,
                                 off_video_height, off_video_format, off_video_bytes,
                                 off_video_time_us, remote_media_video_offset, remote_media_video_capacity};
constexpr area_layout audio_area{off_audio_seq,     off_audio_packet, off_audio_rate,
                                 off_audio_channels, 0,                off_audio_bytes,
                                 off_audio_time_us, remote_media_audio_offset, remote_media_audio_capacity};

struct area_read {
  std::uint32_t first;
  std::uint32_t second;
  std::uint32_t third;
  std::uint32_t bytes;
  std::uint64_t age_us;
};

// The sequence-counter read shared by video and audio.
int read_area(const area_layout &area, std::uint32_t *last, void *destination, std::size_t destination_size,
              area_read *out) {
  unsigned char *base = g_shared.load(std::memory_order_acquire);
  if (base == nullptr) {
    return -1;
  }
  std::atomic_ref<std::uint32_t> seq = counter(base, area.seq);
  int samples_left = read_samples;
  std::uint32_t s = 0;
  while (even_sample(seq, &samples_left, &s)) {
    const std::uint32_t bytes = load32(base, area.bytes);
    if (bytes == 0 || bytes > destination_size || bytes > area.capacity) {
      return 0;
    }
    const std::uint32_t number = load32(base, area.number);
    if (number == *last) {
      if (seq.load(std::memory_order_acquire) == s) {
        return 0;
      }
      continue;
    }
    area_read got{};
    got.first = load32(base, area.first_field);
    got.second = load32(base, area.second_field);
    got.third = area.third_field != 0 ? load32(base, area.third_field) : 0;
    got.bytes = bytes;
    const std::uint64_t time_us = load64(base, area.time_us);
    std::memcpy(destination, base + area.payload, bytes);
    if (!still_stable(seq, s)) {
      continue;
    }
    const std::uint64_t now = now_us();
    got.age_us = now > time_us ? now - time_us : 0;
    *last = number;
    *out = got;
    return 1;
  }
  return 0;
}

bool open_channel(const char *path, bool create) {
  if (path == nullptr || path[0] == '\0' || g_shared.load(std::memory_order_acquire) != nullptr) {
    return false;
  }
  platform::mapped_file file;
  if (!platform::mapped_file_open(path, remote_media_channel_size, create, &file)) {
    return false;
  }
  auto *base = static_cast<unsigned char *>(file.view);
  if (create) {
    std::memset(base, 0, remote_media_channel_size);
    std::memcpy(base + off_magic, channel_magic, sizeof channel_magic);
    store32(base, off_version, remote_media_version);
  } else if (std::memcmp(base + off_magic, channel_magic, sizeof channel_magic) != 0 ||
             load32(base, off_version) != remote_media_version) {
    platform::mapped_file_close(&file);
    return false;
  }
  g_channel = file;
  g_shared.store(base, std::memory_order_release);
  return true;
}

}  // namespace

int tessarin_n64_runtime_remote_media_open_writer(const char *path) { return open_channel(path, true) ? 0 : -1; }

int tessarin_n64_runtime_remote_media_open_reader(const char *path) { return open_channel(path, false) ? 0 : -1; }

void tessarin_n64_runtime_remote_media_close() {
  g_shared.store(nullptr, std::memory_order_release);
  platform::mapped_file_close(&g_channel);
}

int tessarin_n64_runtime_remote_media_write_video(const void *pixels, std::uint32_t width, std::uint32_t height,
                                                  std::uint32_t format) {
  unsigned char *base = g_shared.load(std::memory_order_acquire);
  if (base == nullptr || pixels == nullptr || width < 1 || width > max_video_width || height < 1 ||
      height > max_video_height || format > 1) {
    return -1;
  }
  const std::uint32_t bytes = width * height * 3u;
  std::atomic_ref<std::uint32_t> seq = counter(base, off_video_seq);
  const std::uint32_t odd = begin_write(seq);
  std::memcpy(base + remote_media_video_offset, pixels, bytes);
  store32(base, off_video_width, width);
  store32(base, off_video_height, height);
  store32(base, off_video_format, format);
  store32(base, off_video_bytes, bytes);
  store64(base, off_video_time_us, now_us());
  store32(base, off_video_frame, load32(base, off_video_frame) + 1u);
  end_write(seq, odd);
  return 0;
}

int tessarin_n64_runtime_remote_media_read_video(std::uint32_t *last_frame, void *destination,
                                                 std::size_t destination_size, std::uint32_t *width,
                                                 std::uint32_t *height, std::uint32_t *format, std::uint32_t *bytes,
                                                 std::uint64_t *age_us) {
  if (last_frame == nullptr || destination == nullptr || width == nullptr || height == nullptr ||
      format == nullptr || bytes == nullptr || age_us == nullptr) {
    return -1;
  }
  area_read got{};
  const int result = read_area(video_area, last_frame, destination, destination_size, &got);
  if (result == 1) {
    *width = got.first;
    *height = got.second;
    *format = got.third;
    *bytes = got.bytes;
    *age_us = got.age_us;
  }
  return result;
}

void tessarin_n64_runtime_remote_media_write_producer_metrics(const producer_metrics *metrics) {
  unsigned char *base = g_shared.load(std::memory_order_acquire);
  if (base == nullptr || metrics == nullptr) {
    return;
  }
  std::atomic_ref<std::uint32_t> seq = counter(base, off_metrics_seq);
  const std::uint32_t odd = begin_write(seq);
  std::memcpy(base + off_metrics, metrics, sizeof *metrics);
  end_write(seq, odd);
}

int tessarin_n64_runtime_remote_media_read_producer_metrics(producer_metrics *out) {
  unsigned char *base = g_shared.load(std::memory_order_acquire);
  if (base == nullptr || out == nullptr) {
    return -1;
  }
  std::atomic_ref<std::uint32_t> seq = counter(base, off_metrics_seq);
  int samples_left = read_samples;
  std::uint32_t s = 0;
  while (even_sample(seq, &samples_left, &s)) {
    producer_metrics copy;
    std::memcpy(&copy, base + off_metrics, sizeof copy);
    if (still_stable(seq, s)) {
      *out = copy;
      return 0;
    }
  }
  return 1;
}

extern "C" void tessarin_n64_runtime_remote_media_audio_pcm(const void *bytes, uint32_t byte_count,
                                                            uint32_t sample_rate, uint32_t channels) {
  unsigned char *base = g_shared.load(std::memory_order_acquire);
  if (base == nullptr || bytes == nullptr || byte_count < 1 || byte_count > remote_media_audio_capacity ||
      sample_rate < min_audio_rate || sample_rate > max_audio_rate || channels != 2) {
    return;
  }
  std::atomic_ref<std::uint32_t> seq = counter(base, off_audio_seq);
  const std::uint32_t odd = begin_write(seq);
  std::memcpy(base + remote_media_audio_offset, bytes, byte_count);
  store32(base, off_audio_rate, sample_rate);
  store32(base, off_audio_bytes, byte_count);
  store32(base, off_audio_channels, 2);
  store64(base, off_audio_time_us, now_us());
  store32(base, off_audio_packet, load32(base, off_audio_packet) + 1u);
  end_write(seq, odd);
}

int tessarin_n64_runtime_remote_media_read_audio(std::uint32_t *last_packet, void *destination,
                                                 std::size_t destination_size, std::uint32_t *rate,
                                                 std::uint32_t *channels, std::uint32_t *bytes,
                                                 std::uint64_t *age_us) {
  if (last_packet == nullptr || destination == nullptr || rate == nullptr || channels == nullptr ||
      bytes == nullptr || age_us == nullptr) {
    return -1;
  }
  area_read got{};
  const int result = read_area(audio_area, last_packet, destination, destination_size, &got);
  if (result == 1) {
    *rate = got.first;
    *channels = got.second;
    *bytes = got.bytes;
    *age_us = got.age_us;
  }
  return result;
}

namespace {

bool exchange_state(std::int32_t from, std::int32_t to) {
  unsigned char *base = g_shared.load(std::memory_order_acquire);
  if (base == nullptr) {
    return false;
  }
  std::int32_t expected = from;
  return screenshot_state(base).compare_exchange_strong(expected, to, std::memory_order_acq_rel,
                                                        std::memory_order_acquire);
}

}  // namespace

int tessarin_n64_runtime_remote_media_request_screenshot() {
  return exchange_state(remote_media_screenshot_idle, remote_media_screenshot_requested) ? 0 : -1;
}

int tessarin_n64_runtime_remote_media_take_screenshot_request() {
  return exchange_state(remote_media_screenshot_requested, remote_media_screenshot_taken) ? 1 : 0;
}

void tessarin_n64_runtime_remote_media_finish_screenshot(bool ok) {
  exchange_state(remote_media_screenshot_taken, ok ? remote_media_screenshot_saved : remote_media_screenshot_failed);
}

int tessarin_n64_runtime_remote_media_screenshot_result() {
  unsigned char *base = g_shared.load(std::memory_order_acquire);
  if (base == nullptr) {
    return 0;
  }
  const std::int32_t state = screenshot_state(base).load(std::memory_order_acquire);
  if (state == remote_media_screenshot_saved) {
    return exchange_state(state, remote_media_screenshot_idle) ? 1 : 0;
  }
  if (state == remote_media_screenshot_failed) {
    return exchange_state(state, remote_media_screenshot_idle) ? -1 : 0;
  }
  return 0;
}

int tessarin_n64_runtime_remote_media_read_header(remote_media_header *out) {
  unsigned char *base = g_shared.load(std::memory_order_acquire);
  if (base == nullptr || out == nullptr) {
    return -1;
  }
  remote_media_header h{};
  std::memcpy(h.magic, base + off_magic, sizeof h.magic);
  h.version = load32(base, off_version);
  h.screenshot_state = screenshot_state(base).load(std::memory_order_acquire);
  h.video_seq = counter(base, off_video_seq).load(std::memory_order_acquire);
  h.video_frame = load32(base, off_video_frame);
  h.video_width = load32(base, off_video_width);
  h.video_height = load32(base, off_video_height);
  h.video_format = load32(base, off_video_format);
  h.video_bytes = load32(base, off_video_bytes);
  h.video_time_us = load64(base, off_video_time_us);
  h.metrics_seq = counter(base, off_metrics_seq).load(std::memory_order_acquire);
  h.audio_seq = counter(base, off_audio_seq).load(std::memory_order_acquire);
  h.audio_packet = load32(base, off_audio_packet);
  h.audio_rate = load32(base, off_audio_rate);
  h.audio_channels = load32(base, off_audio_channels);
  h.audio_bytes = load32(base, off_audio_bytes);
  h.audio_time_us = load64(base, off_audio_time_us);
  *out = h;
  return 0;
}

// Frame scaler.

stream_frame_geometry tessarin_n64_runtime_stream_frame_geometry(int width, int height) {
  const long w_src = width;
  const long h_src = height;
  stream_frame_geometry g{};
  if (640 * h_src < 480 * w_src) {  // wider than 4:3
    g.width = 640;
    g.height = static_cast<int>(std::max(1L, 640 * h_src / w_src));
    g.x0 = 0;
    g.y0 = (480 - g.height) / 2;
  } else if (480 * w_src < h_src) {  // taller than 1:480
    g.width = 1;
    g.x0 = 319;
    g.height = 480;
    g.y0 = 0;
  } else {
    g.width = static_cast<int>(480 * w_src / h_src);
    g.x0 = (640 - g.width) / 2;
    g.height = 480;
    g.y0 = 0;
  }
  return g;
}

namespace {

constexpr std::size_t stream_row_bytes = stream_frame_width * 3u;

// One destination row segment of `count` pixels gathered through the
// column map. Pixels are fetched with four-byte loads (cheaper than three
// single bytes) and stored eight at a time as three 64-bit words. A
// four-byte load may read one byte past its pixel only where another pixel
// follows it in the source row: that holds for the first `wide_count`
// pixels; the rest go byte by byte.
std::uint64_t pixel_at(const unsigned char *source_row, std::uint32_t offset) {
  std::uint32_t value;
  std::memcpy(&value, source_row + offset, 4);
  return value & 0xFFFFFFu;
}

void gather_row(const unsigned char *source_row, const std::uint32_t *column, int wide_count, int count,
                unsigned char *out) {
  int i = 0;
  for (; i + 8 <= wide_count; i += 8) {
    const std::uint32_t *c = column + i;
    const std::uint64_t p0 = pixel_at(source_row, c[0]);
    const std::uint64_t p1 = pixel_at(source_row, c[1]);
    const std::uint64_t p2 = pixel_at(source_row, c[2]);
    const std::uint64_t p3 = pixel_at(source_row, c[3]);
    const std::uint64_t p4 = pixel_at(source_row, c[4]);
    const std::uint64_t p5 = pixel_at(source_row, c[5]);
    const std::uint64_t p6 = pixel_at(source_row, c[6]);
    const std::uint64_t p7 = pixel_at(source_row, c[7]);
    // Three separate stores: an array copied as a whole goes through the
    // stack and stalls on store forwarding.
    const std::uint64_t w0 = p0 | p1 << 24 | p2 << 48;
    const std::uint64_t w1 = p2 >> 16 | p3 << 8 | p4 << 32 | p5 << 56;
    const std::uint64_t w2 = p5 >> 8 | p6 << 16 | p7 << 40;
    unsigned char *o = out + 3 * i;
    std::memcpy(o, &w0, 8);
    std::memcpy(o + 8, &w1, 8);
    std::memcpy(o + 16, &w2, 8);
  }
  for (; i < count; ++i) {
    std::memcpy(out + 3 * i, source_row + column[i], 3);
  }
}

// Exact 2x, the N64's 320x240 into 640x480: each source pixel twice. Two
// eight-byte loads give four source pixels, which become eight destination
// pixels in three words. The loads reach 14 bytes past the group's start,
// so the last few pixels of a row go one at a time. A second destination
// row (`pair`, or null), when the next row repeats this one, is written from
// the same registers.
void double_row(const unsigned char *source_row, int width, unsigned char *out, unsigned char *pair) {
  constexpr std::uint64_t mask = 0xFFFFFFu;
  int x = 0;
  for (; x + 5 <= width; x += 4) {
    std::uint64_t a, b;
    std::memcpy(&a, source_row + 3 * x, 8);
    std::memcpy(&b, source_row + 3 * x + 6, 8);
    const std::uint64_t p0 = a & mask;
    const std::uint64_t p1 = (a >> 24) & mask;
    const std::uint64_t p2 = b & mask;
    const std::uint64_t p3 = (b >> 24) & mask;
    const std::uint64_t w0 = p0 | p0 << 24 | p1 << 48;
    const std::uint64_t w1 = p1 >> 16 | p1 << 8 | p2 << 32 | p2 << 56;
    const std::uint64_t w2 = p2 >> 8 | p3 << 16 | p3 << 40;
    unsigned char *o = out + 6 * x;
    std::memcpy(o, &w0, 8);
    std::memcpy(o + 8, &w1, 8);
    std::memcpy(o + 16, &w2, 8);
    if (pair != nullptr) {
      unsigned char *q = pair + 6 * x;
      std::memcpy(q, &w0, 8);
      std::memcpy(q + 8, &w1, 8);
      std::memcpy(q + 16, &w2, 8);
    }
  }
  for (; x < width; ++x) {
    std::memcpy(out + 6 * x, source_row + 3 * x, 3);
    std::memcpy(out + 6 * x + 3, source_row + 3 * x, 3);
    if (pair != nullptr) {
      std::memcpy(pair + 6 * x, out + 6 * x, 6);
    }
  }
}

// Byte shuffles: each 16 destination bytes come from at most three 16-byte
// source loads, picked by masks that depend only on the column map, so they
// are built once per frame and serve every row.
struct shuffle_chunk {
  alignas(16) std::uint8_t mask[3][16];
  std::uint32_t base;   // first source byte of the chunk
  std::uint32_t loads;  // 1 to 3
};

constexpr int max_shuffle_chunks = static_cast<int>(stream_row_bytes / 16);

// The leading chunks of a picture row that can go by shuffles: their loads
// stay within the source row (3 x width bytes) and span at most 48 bytes.
int plan_shuffles(const std::uint32_t *column, std::size_t picture_bytes, int width, shuffle_chunk *plan) {
  const int chunks = static_cast<int>(picture_bytes / 16);
  const std::uint32_t row_bytes = 3u * static_cast<std::uint32_t>(width);
  auto source_byte = [column](std::size_t b) { return column[b / 3] + static_cast<std::uint32_t>(b % 3); };
  for (int c = 0; c < chunks; ++c) {
    const std::size_t first = 16u * static_cast<std::size_t>(c);
    // Not monotonic byte by byte: when upscaling, the last byte of one pixel
    // lies past the first byte of the next, which repeats it.
    std::uint32_t base = source_byte(first);
    std::uint32_t end = base;
    for (std::size_t b = 1; b < 16; ++b) {
      base = std::min(base, source_byte(first + b));
      end = std::max(end, source_byte(first + b));
    }
    const std::uint32_t span = end - base + 1;
    const std::uint32_t loads = (span + 15) / 16;
    if (loads > 3 || base + 16 * loads > row_bytes) {
      return c;
    }
    shuffle_chunk &chunk = plan[c];
    chunk.base = base;
    chunk.loads = loads;
    for (std::uint32_t m = 0; m < 3; ++m) {
      for (std::size_t b = 0; b < 16; ++b) {
        const std::uint32_t at = source_byte(first + b) - base;
        chunk.mask[m][b] = at >= 16 * m && at < 16 * (m + 1) ? static_cast<std::uint8_t>(at - 16 * m) : 0x80;
      }
    }
  }
  return chunks;
}

std::atomic<bool> g_scaler_shuffles_allowed{true};

#ifdef TESSARIN_SCALER_SSSE3
bool cpu_has_ssse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// One picture row of `count` pixels: the planned chunks by shuffles, then
// bytes up to the next whole pixel, then the scalar gather. `pair`, when not
// null, receives the same row.
__attribute__((target("ssse3"))) void shuffle_row(const unsigned char *source_row, const std::uint32_t *column,
                                                  const shuffle_chunk *plan, int planned, int wide_count, int count,
                                                  unsigned char *out, unsigned char *pair) {
  for (int c = 0; c < planned; ++c) {
    const shuffle_chunk &chunk = plan[c];
    const unsigned char *p = source_row + chunk.base;
    __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
                                 _mm_load_si128(reinterpret_cast<const __m128i *>(chunk.mask[0])));
    if (chunk.loads > 1) {
      v = _mm_or_si128(v, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)),
                                           _mm_load_si128(reinterpret_cast<const __m128i *>(chunk.mask[1]))));
    }
    if (chunk.loads > 2) {
      v = _mm_or_si128(v, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32)),
                                           _mm_load_si128(reinterpret_cast<const __m128i *>(chunk.mask[2]))));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * c), v);
    if (pair != nullptr) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(pair + 16 * c), v);
    }
  }
  const std::size_t done = 16u * static_cast<std::size_t>(planned);
  const int next_pixel = static_cast<int>((done + 2) / 3);
  std::size_t b = done;
  for (; b < 3u * static_cast<std::size_t>(next_pixel); ++b) {
    out[b] = source_row[column[b / 3] + b % 3];
  }
  if (next_pixel < count) {
    gather_row(source_row, column + next_pixel, std::max(0, wide_count - next_pixel), count - next_pixel,
               out + b);
  }
  if (pair != nullptr && done < 3u * static_cast<std::size_t>(count)) {
    std::memcpy(pair + done, out + done, 3u * static_cast<std::size_t>(count) - done);
  }
}
#endif

}  // namespace

void tessarin_n64_runtime_scale_stream_frame_allow_shuffles(bool allowed) {
  g_scaler_shuffles_allowed.store(allowed, std::memory_order_relaxed);
}

int tessarin_n64_runtime_scale_stream_frame(const void *source, int width, int height, int stride,
                                            void *destination) {
  if (source == nullptr || destination == nullptr || width < 1 || width > 8192 || height < 1 || height > 8192 ||
      stride < 3 * width || stride > 3 * width + 7) {
    return -1;
  }
  const auto *src = static_cast<const unsigned char *>(source);
  auto *dst = static_cast<unsigned char *>(destination);
  const stream_frame_geometry g = tessarin_n64_runtime_stream_frame_geometry(width, height);

  // Black only where the picture does not go: every other byte is written
  // below, so the bars are the only part that needs clearing.
  std::memset(dst, 0, static_cast<std::size_t>(g.y0) * stream_row_bytes);
  const std::size_t below = static_cast<std::size_t>(g.y0 + g.height) * stream_row_bytes;
  std::memset(dst + below, 0, stream_frame_bytes - below);
  const std::size_t left_bytes = static_cast<std::size_t>(g.x0) * 3u;
  const std::size_t picture_bytes = static_cast<std::size_t>(g.width) * 3u;
  const std::size_t right_bytes = stream_row_bytes - left_bytes - picture_bytes;

  // Column map: byte offset in a source row of each destination column.
  std::array<std::uint32_t, stream_frame_width> column;
  int wide_count = 0;
  for (int i = 0; i < g.width; ++i) {
    const int x = static_cast<int>(static_cast<long>(i) * width / g.width);
    column[i] = static_cast<std::uint32_t>(3 * x);
    if (x + 1 < width) {
      wide_count = i + 1;
    }
  }
  const bool same_width = g.width == width;
  const bool double_width = g.width == 2 * width;
#ifdef TESSARIN_SCALER_SSSE3
  std::array<shuffle_chunk, max_shuffle_chunks> plan;
  const bool shuffles = !same_width && cpu_has_ssse3() && g_scaler_shuffles_allowed.load(std::memory_order_relaxed);
  const int planned = shuffles ? plan_shuffles(column.data(), picture_bytes, width, plan.data()) : 0;
#endif

  const unsigned char *previous_out = nullptr;
  int previous_y = -1;
  int paired_row = -1;  // a row already written together with the one above
  for (int j = 0; j < g.height; ++j) {
    unsigned char *row = dst + static_cast<std::size_t>(g.y0 + j) * stream_row_bytes;
    if (left_bytes != 0) {
      std::memset(row, 0, left_bytes);
    }
    if (right_bytes != 0) {
      std::memset(row + left_bytes + picture_bytes, 0, right_bytes);
    }
    if (j == paired_row) {
      continue;
    }
    unsigned char *out = row + left_bytes;
    const int y = static_cast<int>(static_cast<long>(j) * height / g.height);
    if (y == previous_y) {
      std::memcpy(out, previous_out, picture_bytes);  // upscaled rows repeat
      continue;
    }
    const unsigned char *source_row = src + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    // The next row repeats this one when upscaling: write both at once.
    unsigned char *pair = nullptr;
    if (j + 1 < g.height && static_cast<int>(static_cast<long>(j + 1) * height / g.height) == y) {
      pair = out + stream_row_bytes;
    }
    if (same_width) {
      std::memcpy(out, source_row, picture_bytes);
      pair = nullptr;
#ifdef TESSARIN_SCALER_SSSE3
    } else if (shuffles) {
      shuffle_row(source_row, column.data(), plan.data(), planned, wide_count, g.width, out, pair);
#endif
    } else if (double_width) {
      double_row(source_row, width, out, pair);
    } else {
      gather_row(source_row, column.data(), wide_count, g.width, out);
      pair = nullptr;
    }
    if (pair != nullptr) {
      paired_row = j + 1;
    }
    previous_out = out;
    previous_y = y;
  }
  return 0;
}
