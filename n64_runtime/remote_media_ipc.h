// Remote media channel: a mapped file of fixed size shared with the client,
// holding the newest video frame, the newest audio packet, the producer's
// frame-stream statistics and a one-slot screenshot handshake. Each area has
// one writer and a sequence counter (odd while a write is in progress).
// Also the scaler that letterboxes any plugin frame into the 640x480 stream.
#ifndef TESSARIN_N64_RUNTIME_REMOTE_MEDIA_IPC_H
#define TESSARIN_N64_RUNTIME_REMOTE_MEDIA_IPC_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <stddef.h>
#include <stdint.h>
#endif

#include "n64_runtime/remote_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Plugins call this by name: copies one packet of interleaved stereo bytes
// (1 to 16384 bytes, 8000 to 192000 Hz, exactly 2 channels) into the
// channel. Never blocks; silently does nothing when the channel is closed or
// an argument is out of range. The bytes are not interpreted.
TESSARIN_N64_RUNTIME_EXPORT void tessarin_n64_runtime_remote_media_audio_pcm(const void *bytes, uint32_t byte_count,
                                                                             uint32_t sample_rate, uint32_t channels);

#ifdef __cplusplus
}  // extern "C"

// Channel layout (little-endian).
inline constexpr std::size_t remote_media_channel_size = 6237376;
inline constexpr std::uint32_t remote_media_version = 4;
inline constexpr std::size_t remote_media_video_offset = 192;
inline constexpr std::size_t remote_media_video_capacity = 1920u * 1080u * 3u;
inline constexpr std::size_t remote_media_audio_offset = remote_media_video_offset + remote_media_video_capacity;
inline constexpr std::size_t remote_media_audio_capacity = 16384;
static_assert(remote_media_audio_offset + remote_media_audio_capacity == remote_media_channel_size);

// The stream frame every plugin picture is letterboxed into.
inline constexpr int stream_frame_width = 640;
inline constexpr int stream_frame_height = 480;
inline constexpr std::size_t stream_frame_bytes = 640u * 480u * 3u;

// Frame-stream statistics of the producer; the same 104 bytes in the
// session record and in the channel. Times in microseconds.
struct producer_metrics {
  std::uint64_t frame_callbacks;
  std::uint64_t interval_count;
  std::uint64_t interval_sum_us;
  std::uint32_t interval_max_us;
  std::uint32_t reserved0;
  std::uint64_t capture_attempts;
  std::uint64_t frames_published;
  std::uint64_t capture_failures;
  std::uint64_t readback_count;
  std::uint64_t readback_sum_us;
  std::uint32_t readback_max_us;
  std::uint32_t reserved1;
  std::uint64_t publish_count;
  std::uint64_t publish_sum_us;
  std::uint32_t publish_max_us;
  std::uint32_t reserved2;
};
static_assert(sizeof(producer_metrics) == 104);

// Screenshot handshake states.
inline constexpr std::int32_t remote_media_screenshot_idle = 0;
inline constexpr std::int32_t remote_media_screenshot_requested = 1;
inline constexpr std::int32_t remote_media_screenshot_taken = 2;
inline constexpr std::int32_t remote_media_screenshot_saved = 3;
inline constexpr std::int32_t remote_media_screenshot_failed = -1;

// A field-by-field look at the channel header for diagnostics; the fields
// are read one at a time, so they need not belong to the same write.
struct remote_media_header {
  char magic[8];
  std::uint32_t version;
  std::int32_t screenshot_state;
  std::uint32_t video_seq;
  std::uint32_t video_frame;
  std::uint32_t video_width;
  std::uint32_t video_height;
  std::uint32_t video_format;
  std::uint32_t video_bytes;
  std::uint64_t video_time_us;
  std::uint32_t metrics_seq;
  std::uint32_t audio_seq;
  std::uint32_t audio_packet;
  std::uint32_t audio_rate;
  std::uint32_t audio_channels;
  std::uint32_t audio_bytes;
  std::uint64_t audio_time_us;
};

// Opens the channel of this process. The writer creates or truncates the
// file, sizes it, maps it and zero-fills it with magic and version; the
// reader maps an existing file and checks magic and version. 0, or -1 (also
// when a channel is already open).
int tessarin_n64_runtime_remote_media_open_writer(const char *path);
int tessarin_n64_runtime_remote_media_open_reader(const char *path);

// Unmaps and closes; the file stays on disk.
void tessarin_n64_runtime_remote_media_close();

// True when the open channel was lost: another process cut its file short
// under the mapping (Linux; Windows refuses to shorten a mapped file). The
// access that found it out stopped where the file ended, and from then on
// every operation acts as on a closed channel, until close.
bool tessarin_n64_runtime_remote_media_lost();

// Publishes one frame of width x height x 3 bytes (rows without padding).
// 0, or -1 for no channel, no pixels, width outside 1..1920, height outside
// 1..1080 or format above 1 (the channel is then left untouched).
int tessarin_n64_runtime_remote_media_write_video(const void *pixels, std::uint32_t width, std::uint32_t height,
                                                  std::uint32_t format);

// Copies the newest frame when its number differs from *last_frame, which
// is then updated. 1 new frame copied, 0 nothing new (or no stable copy, or
// it does not fit), -1 a missing pointer or no channel.
int tessarin_n64_runtime_remote_media_read_video(std::uint32_t *last_frame, void *destination,
                                                 std::size_t destination_size, std::uint32_t *width,
                                                 std::uint32_t *height, std::uint32_t *format, std::uint32_t *bytes,
                                                 std::uint64_t *age_us);

void tessarin_n64_runtime_remote_media_write_producer_metrics(const producer_metrics *metrics);

// 0 copied, 1 no stable copy within four samples, -1 bad argument or no
// channel.
int tessarin_n64_runtime_remote_media_read_producer_metrics(producer_metrics *out);

// Audio counterpart of read_video; *last_packet is the caller's.
int tessarin_n64_runtime_remote_media_read_audio(std::uint32_t *last_packet, void *destination,
                                                 std::size_t destination_size, std::uint32_t *rate,
                                                 std::uint32_t *channels, std::uint32_t *bytes,
                                                 std::uint64_t *age_us);

// Client: idle -> requested. 0 placed, -1 not idle or no channel.
int tessarin_n64_runtime_remote_media_request_screenshot();
// Runtime: requested -> taken. 1 taken, else 0.
int tessarin_n64_runtime_remote_media_take_screenshot_request();
// Runtime: taken -> saved (ok) or failed; any other state is left alone.
void tessarin_n64_runtime_remote_media_finish_screenshot(bool ok);
// Client: saved or failed -> idle. 1 saved, -1 failed, 0 nothing to report.
int tessarin_n64_runtime_remote_media_screenshot_result();

// Header snapshot of the open channel; 0, or -1 for no channel or no out.
int tessarin_n64_runtime_remote_media_read_header(remote_media_header *out);

// Where scale_stream_frame puts a width x height picture inside 640x480.
struct stream_frame_geometry {
  int x0;
  int y0;
  int width;
  int height;
};

// The letterbox of a width x height source (both 1..8192, unchecked).
stream_frame_geometry tessarin_n64_runtime_stream_frame_geometry(int width, int height);

// Letterboxes a source of width x height pixels (3 bytes each, rows
// `stride` bytes apart, 3*width <= stride <= 3*width + 7) into the black
// 640x480x3 destination by nearest neighbour, keeping the aspect ratio and
// the byte order. 0, or -1 for a bad argument.
int tessarin_n64_runtime_scale_stream_frame(const void *source, int width, int height, int stride,
                                            void *destination);

// The scaler's paths, slowest first: portable C++; byte shuffles on 16-byte
// chunks (SSSE3), on 32-byte chunks (AVX2), on 64-byte chunks (AVX-512
// VBMI, downscaling only). Each frame takes the highest path that the
// limit, the processor and the frame allow, else the next one down: the
// shuffles need a picture row of at least one chunk, a source row of at
// least one load (16 bytes, 128 for AVX-512) and a downscale of at most
// about 5:1 (8:1 for AVX-512); same-width frames are row copies on any path.
enum stream_scaler_path {
  stream_scaler_portable = 0,
  stream_scaler_ssse3 = 1,
  stream_scaler_avx2 = 2,
  stream_scaler_avx512_vbmi = 3,
};

// Sets the highest path the scaler may take (clamped to the range; the
// default is the highest) and returns the highest the processor allows
// under it. For tests and benchmarks.
int tessarin_n64_runtime_scale_stream_frame_limit_path(int highest);

// true: no limit; false: the portable path only.
void tessarin_n64_runtime_scale_stream_frame_allow_shuffles(bool allowed);

// The path the calling thread's last successful scale took.
int tessarin_n64_runtime_scale_stream_frame_last_path();

#endif  // __cplusplus

#endif  // TESSARIN_N64_RUNTIME_REMOTE_MEDIA_IPC_H
