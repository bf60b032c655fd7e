/*
 * Implements the channel shared with the client: a fixed-size mapped file whose 192-byte header,
 * laid out by the offsets below, is followed by the video and audio payload areas. A writer wraps
 * each update of an area in a sequence counter, made odd for the write and even after it. A reader
 * samples the counter, copies, and keeps the copy only if the counter did not move, within four
 * samples. Every access goes through with_channel, which turns an access that ran into a cut-short
 * file into a lost channel. The screenshot handshake is one shared word changed only by
 * compare-and-exchange, and every call after open relies on open having succeeded.
 */
#include "n64_runtime/remote_media_ipc.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "platform/clock.h"
#include "platform/mapped_file.h"

namespace {

// Values are stored with memcpy in native order, so the channel is little-endian only because the
// host is.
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
// Audio time ends at 192, where the video payload starts; bytes 52 to 55 and 180 to 183 are
// touched by nothing here.
constexpr std::size_t off_audio_time_us = 184;
static_assert(off_metrics + sizeof(producer_metrics) == off_audio_seq);

constexpr char channel_magic[8] = {'S', '6', '4', 'I', 'P', 'C', '1', '\0'};
// Counter samples per read, spent across all retries of one call, so a reader never spins on a
// busy writer.
constexpr int read_samples = 4;

// 1920 x 1080 x 3 equals the video capacity, so any accepted frame fits its area.
constexpr std::uint32_t max_video_width = 1920;
constexpr std::uint32_t max_video_height = 1080;
constexpr std::uint32_t min_audio_rate = 8000;
constexpr std::uint32_t max_audio_rate = 192000;

// One channel per process. The view pointer is read by plugin threads (the
// audio export) while the main thread opens and closes.
std::atomic<unsigned char *> g_shared{nullptr};
// Owns the mapping; only open and close touch it, while plugin threads go through g_shared.
platform::mapped_file g_channel;
// Set for good (until close) once an access faulted because another process
// cut the file short under the view; from then on the channel acts closed.
std::atomic<bool> g_lost{false};

// Runs `body(base)` on the channel's view, guarded against the file being
// cut short under it. False when no channel is open, when it was lost
// before, or when this access found it cut short (it is lost from then on).
// A body may be left part-way, so it holds nothing that needs undoing.
template <typename Body>
bool with_channel(Body &&body) {
  // Acquire pairs with the release store in open_channel, so a view seen here comes with the lost
  // flag already cleared for it.
  unsigned char *base = g_shared.load(std::memory_order_acquire);
  if (base == nullptr || g_lost.load(std::memory_order_acquire)) {
    return false;
  }
  struct call {
    std::remove_reference_t<Body> *body;
    unsigned char *base;
  };
  // The access callback receives only a void pointer and is given a capture-free lambda, so job
  // carries both the body and the view.
  call job{&body, base};
  // A descriptor of the shared view for the guarded access only; it is never passed to
  // mapped_file_close.
  platform::mapped_file view;
  view.view = base;
  view.size = remote_media_channel_size;
  const bool whole = platform::mapped_file_access(
      view, [](void *raw) {
        auto *running = static_cast<call *>(raw);
        (*running->body)(running->base);
      },
      &job);
  // Once set, every later with_channel call returns false at once, until close clears the flag.
  if (!whole) {
    g_lost.store(true, std::memory_order_release);
  }
  return whole;
}

// memcpy reads at any offset with no alignment or aliasing concerns; the value keeps native byte
// order.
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

// Used for the three sequence counters; every other header field and the payloads go through plain
// memcpy.
std::atomic_ref<std::uint32_t> counter(unsigned char *base, std::size_t offset) {
  return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t *>(base + offset));
}

std::atomic_ref<std::int32_t> screenshot_state(unsigned char *base) {
  return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t *>(base + off_screenshot_state));
}

// Millisecond ticks scaled up, so ages move in millisecond steps: 1234 ms becomes 1234000 us.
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
  // Forcing the low bit keeps the write odd even if an earlier write was left part-way: 4 gives 5
  // and end_write stores 6, while a stranded 5 stays 5 and also ends at 6.
  const std::uint32_t odd = seq.load(std::memory_order_relaxed) | 1u;
  seq.store(odd, std::memory_order_relaxed);
  fence(std::memory_order_release);
  return odd;
}

void end_write(std::atomic_ref<std::uint32_t> seq, std::uint32_t odd) {
  // 0xFFFFFFFF plus one wraps to 0, which is still even, so wrap-around keeps the rule.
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
  // An odd sample means a write is in progress; it still costs one sample, so four odd samples end
  // the read.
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

// Where one payload area keeps its counter, item number, fields, byte count, timestamp and
// payload, so that video and audio share one reader.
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
// Zero for the third field means none: offset 0 holds the magic, so no real field can sit there.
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
int read_area_in(unsigned char *base, const area_layout &area, std::uint32_t *last, void *destination,
                 std::size_t destination_size, area_read *out) {
  std::atomic_ref<std::uint32_t> seq = counter(base, area.seq);
  int samples_left = read_samples;
  std::uint32_t s = 0;
  while (even_sample(seq, &samples_left, &s)) {
    const std::uint32_t bytes = load32(base, area.bytes);
    // Checked before the number, with no retry. A fresh zero-filled channel ends here with 0
    // because its byte count is 0, and so does a size the destination or the area cannot hold.
    if (bytes == 0 || bytes > destination_size || bytes > area.capacity) {
      return 0;
    }
    const std::uint32_t number = load32(base, area.number);
    // The same number with an unchanged counter means nothing new. A moved counter means a write
    // came in between, so another sample is taken.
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
    // The destination is written before stability is known, so it may hold a torn copy when the
    // call ends with 0 or -1.
    std::memcpy(destination, base + area.payload, bytes);
    if (!still_stable(seq, s)) {
      continue;
    }
    const std::uint64_t now = now_us();
    // The clamp gives 0 when the writer's timestamp is not behind this process's clock, instead of
    // wrapping to a huge age.
    got.age_us = now > time_us ? now - time_us : 0;
    *last = number;
    *out = got;
    return 1;
  }
  return 0;
}

int read_area(const area_layout &area, std::uint32_t *last, void *destination, std::size_t destination_size,
              area_read *out) {
  // The caller's number and record change only once a copy is complete.
  std::uint32_t number = *last;
  area_read got{};
  int result = -1;
  // If the file was cut short mid-copy, with_channel returns false and the call reports -1,
  // dropping any partial number or record.
  if (!with_channel([&](unsigned char *base) {
        result = read_area_in(base, area, &number, destination, destination_size, &got);
      })) {
    return -1;
  }
  if (result == 1) {
    *last = number;
    *out = got;
  }
  return result;
}

void prepare_writer_view(void *raw) {
  auto *base = static_cast<unsigned char *>(raw);
  // Zero-filling makes every counter even, every item number and byte count 0 and the screenshot
  // state idle. Readers therefore see nothing until the first write, and a caller starting with
  // last 0 then sees frame 1.
  std::memset(base, 0, remote_media_channel_size);
  std::memcpy(base + off_magic, channel_magic, sizeof channel_magic);
  store32(base, off_version, remote_media_version);
}

struct reader_check {
  const unsigned char *base;
  bool valid;
};

void check_reader_view(void *raw) {
  // The version must equal remote_media_version exactly; a reader refuses any other.
  auto *check = static_cast<reader_check *>(raw);
  check->valid = std::memcmp(check->base + off_magic, channel_magic, sizeof channel_magic) == 0 &&
                 load32(check->base, off_version) == remote_media_version;
}

bool open_channel(const char *path, bool create) {
  // A second open fails while a channel is open, so close must come first.
  if (path == nullptr || path[0] == '\0' || g_shared.load(std::memory_order_acquire) != nullptr) {
    return false;
  }
  platform::mapped_file file;
  if (!platform::mapped_file_open(path, remote_media_channel_size, create, &file)) {
    return false;
  }
  auto *base = static_cast<unsigned char *>(file.view);
  // The file may be cut short even while it is being prepared.
  bool valid = false;
  if (create) {
    valid = platform::mapped_file_access(file, prepare_writer_view, base);
  } else {
    reader_check check{base, false};
    valid = platform::mapped_file_access(file, check_reader_view, &check) && check.valid;
  }
  if (!valid) {
    platform::mapped_file_close(&file);
    return false;
  }
  // Publishing order: the mapping and a cleared lost flag are in place before the release store of
  // the view, which with_channel's acquire load pairs with.
  g_channel = file;
  g_lost.store(false, std::memory_order_release);
  g_shared.store(base, std::memory_order_release);
  return true;
}

}  // namespace

int tessarin_n64_runtime_remote_media_open_writer(const char *path) { return open_channel(path, true) ? 0 : -1; }

int tessarin_n64_runtime_remote_media_open_reader(const char *path) { return open_channel(path, false) ? 0 : -1; }

void tessarin_n64_runtime_remote_media_close() {
  // The view pointer is cleared first, so with_channel calls that begin afterwards see no channel
  // before the mapping goes away.
  g_shared.store(nullptr, std::memory_order_release);
  platform::mapped_file_close(&g_channel);
  g_lost.store(false, std::memory_order_release);
}

bool tessarin_n64_runtime_remote_media_lost() {
  return g_shared.load(std::memory_order_acquire) != nullptr && g_lost.load(std::memory_order_acquire);
}

int tessarin_n64_runtime_remote_media_write_video(const void *pixels, std::uint32_t width, std::uint32_t height,
                                                  std::uint32_t format) {
  if (pixels == nullptr || width < 1 || width > max_video_width || height < 1 || height > max_video_height ||
      format > 1) {
    return -1;
  }
  // At most 1920 x 1080 x 3 = 6220800, so the product cannot overflow; 640 x 480 gives 921600,
  // with rows taken as packed.
  const std::uint32_t bytes = width * height * 3u;
  const bool written = with_channel([&](unsigned char *base) {
    std::atomic_ref<std::uint32_t> seq = counter(base, off_video_seq);
    // Payload and fields are written inside the odd window in any order, since readers judge by
    // the counter alone. The frame number is read and bumped here, which holds only with a single
    // writer.
    const std::uint32_t odd = begin_write(seq);
    std::memcpy(base + remote_media_video_offset, pixels, bytes);
    store32(base, off_video_width, width);
    store32(base, off_video_height, height);
    store32(base, off_video_format, format);
    store32(base, off_video_bytes, bytes);
    store64(base, off_video_time_us, now_us());
    store32(base, off_video_frame, load32(base, off_video_frame) + 1u);
    end_write(seq, odd);
  });
  return written ? 0 : -1;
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

// Nothing is reported back: a null argument, no channel or a lost one each leave the block
// unwritten.
void tessarin_n64_runtime_remote_media_write_producer_metrics(const producer_metrics *metrics) {
  if (metrics == nullptr) {
    return;
  }
  with_channel([&](unsigned char *base) {
    std::atomic_ref<std::uint32_t> seq = counter(base, off_metrics_seq);
    const std::uint32_t odd = begin_write(seq);
    std::memcpy(base + off_metrics, metrics, sizeof *metrics);
    end_write(seq, odd);
  });
}

int tessarin_n64_runtime_remote_media_read_producer_metrics(producer_metrics *out) {
  if (out == nullptr) {
    return -1;
  }
  producer_metrics copy;
  // Starts at 1, meaning no stable copy. There is no newness check, so each success copies the
  // current block; on a fresh channel that block is all zeros, with result 0.
  int result = 1;
  if (!with_channel([&](unsigned char *base) {
        std::atomic_ref<std::uint32_t> seq = counter(base, off_metrics_seq);
        int samples_left = read_samples;
        std::uint32_t s = 0;
        while (even_sample(seq, &samples_left, &s)) {
          std::memcpy(&copy, base + off_metrics, sizeof copy);
          if (still_stable(seq, s)) {
            result = 0;
            return;
          }
        }
      })) {
    return -1;
  }
  if (result == 0) {
    *out = copy;
  }
  return result;
}

extern "C" void tessarin_n64_runtime_remote_media_audio_pcm(const void *bytes, uint32_t byte_count,
                                                            uint32_t sample_rate, uint32_t channels) {
  if (bytes == nullptr || byte_count < 1 || byte_count > remote_media_audio_capacity ||
      sample_rate < min_audio_rate || sample_rate > max_audio_rate || channels != 2) {
    return;
  }
  with_channel([&](unsigned char *base) {
    std::atomic_ref<std::uint32_t> seq = counter(base, off_audio_seq);
    const std::uint32_t odd = begin_write(seq);
    std::memcpy(base + remote_media_audio_offset, bytes, byte_count);
    store32(base, off_audio_rate, sample_rate);
    store32(base, off_audio_bytes, byte_count);
    // Always stored as 2, the only channel count accepted above.
    store32(base, off_audio_channels, 2);
    store64(base, off_audio_time_us, now_us());
    store32(base, off_audio_packet, load32(base, off_audio_packet) + 1u);
    end_write(seq, odd);
  });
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

// True only when the state word held `from` and now holds `to`; a different state or no channel
// gives false and leaves the word unchanged.
bool exchange_state(std::int32_t from, std::int32_t to) {
  bool exchanged = false;
  with_channel([&](unsigned char *base) {
    std::int32_t expected = from;
    exchanged = screenshot_state(base).compare_exchange_strong(expected, to, std::memory_order_acq_rel,
                                                               std::memory_order_acquire);
  });
  return exchanged;
}

}  // namespace

int tessarin_n64_runtime_remote_media_request_screenshot() {
  return exchange_state(remote_media_screenshot_idle, remote_media_screenshot_requested) ? 0 : -1;
}

// Return senses differ: request gives 0 or -1, take gives 1 or 0.
int tessarin_n64_runtime_remote_media_take_screenshot_request() {
  return exchange_state(remote_media_screenshot_requested, remote_media_screenshot_taken) ? 1 : 0;
}

void tessarin_n64_runtime_remote_media_finish_screenshot(bool ok) {
  exchange_state(remote_media_screenshot_taken, ok ? remote_media_screenshot_saved : remote_media_screenshot_failed);
}

int tessarin_n64_runtime_remote_media_screenshot_result() {
  // Load, then exchange. If the state moved between the two, the exchange fails and 0 is reported,
  // leaving the state for a later call.
  std::int32_t state = remote_media_screenshot_idle;
  if (!with_channel([&](unsigned char *base) { state = screenshot_state(base).load(std::memory_order_acquire); })) {
    return 0;
  }
  if (state == remote_media_screenshot_saved) {
    return exchange_state(state, remote_media_screenshot_idle) ? 1 : 0;
  }
  if (state == remote_media_screenshot_failed) {
    return exchange_state(state, remote_media_screenshot_idle) ? -1 : 0;
  }
  return 0;
}

int tessarin_n64_runtime_remote_media_read_header(remote_media_header *out) {
  if (out == nullptr) {
    return -1;
  }
  remote_media_header h{};
  // Counters are loaded atomically and the other fields by plain copies, and none is checked for
  // stability.
  if (!with_channel([&](unsigned char *base) {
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
      })) {
    return -1;
  }
  *out = h;
  return 0;
}
