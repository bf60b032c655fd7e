// tessarin_remote_media_probe: the client side of the remote media channel
// as a command-line tool. It maps an existing channel as a reader, prints
// what it sees as JSON lines on standard output, writes new frames as BMP
// files and audio packets into one WAV file, and can place a screenshot
// request and wait for its outcome.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "n64_runtime/remote_media_ipc.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace {

constexpr const char *usage_text =
    " --channel FILE [--header] [--metrics] [--frames DIR] [--audio FILE.wav]\n"
    "          [--screenshot] [--watch-ms N] [--poll-ms N] [--max-frames N]\n"
    "          [--screenshot-timeout-ms N]\n"
    "\n"
    "Maps an existing remote media channel as a reader and reports on standard\n"
    "output, one JSON object per line:\n"
    "  --channel FILE            the channel file (created by the runtime)\n"
    "  --header                  the header fields, read at the end\n"
    "  --metrics                 the producer metrics, read at the end\n"
    "  --frames DIR              each new frame as DIR/frame_NNNNNN.bmp (24-bit,\n"
    "                            the channel's bytes taken as R, G, B)\n"
    "  --audio FILE.wav          the audio packets appended into one WAV file\n"
    "                            (16-bit stereo PCM at the first packet's rate)\n"
    "  --screenshot              place a screenshot request, report its outcome\n"
    "  --watch-ms N              keep polling frames and audio for N ms (default 0:\n"
    "                            one pass)\n"
    "  --poll-ms N               pause between polls (default 2)\n"
    "  --max-frames N            stop after N frames were written\n"
    "  --screenshot-timeout-ms N how long to wait for the outcome (default 5000)\n"
    "Exit status: 0 done; 1 usage error; 2 the channel could not be opened;\n"
    "3 a frame or audio file could not be written; 4 the screenshot was not\n"
    "saved (failed, busy or timed out).\n";

struct probe_options {
  const char *channel = nullptr;
  bool header = false;
  bool metrics = false;
  const char *frames_dir = nullptr;
  const char *audio_path = nullptr;
  bool screenshot = false;
  std::uint32_t watch_ms = 0;
  std::uint32_t poll_ms = 2;
  std::uint32_t max_frames = 0;  // 0: no limit
  std::uint32_t screenshot_timeout_ms = 5000;
};

bool parse_number(const char *text, std::uint32_t *out) {
  if (text == nullptr || *text < '0' || *text > '9') {
    return false;
  }
  errno = 0;
  char *end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) {
    return false;
  }
  *out = static_cast<std::uint32_t>(value);
  return true;
}

// 0 accepted, 1 usage error, 2 help printed.
int parse_arguments(int argc, char **argv, probe_options *options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
    std::uint32_t *number = nullptr;
    if (arg == "--help") {
      return 2;
    } else if (arg == "--header") {
      options->header = true;
      continue;
    } else if (arg == "--metrics") {
      options->metrics = true;
      continue;
    } else if (arg == "--screenshot") {
      options->screenshot = true;
      continue;
    } else if (arg == "--channel" || arg == "--frames" || arg == "--audio") {
      if (value == nullptr || *value == '\0') {
        std::fprintf(stderr, "%s needs a value\n", arg.c_str());
        return 1;
      }
      (arg == "--channel" ? options->channel : arg == "--frames" ? options->frames_dir : options->audio_path) =
          value;
      ++i;
      continue;
    } else if (arg == "--watch-ms") {
      number = &options->watch_ms;
    } else if (arg == "--poll-ms") {
      number = &options->poll_ms;
    } else if (arg == "--max-frames") {
      number = &options->max_frames;
    } else if (arg == "--screenshot-timeout-ms") {
      number = &options->screenshot_timeout_ms;
    } else {
      std::fprintf(stderr, "Unknown option: %s\n", arg.c_str());
      return 1;
    }
    if (!parse_number(value, number)) {
      std::fprintf(stderr, "%s needs a number\n", arg.c_str());
      return 1;
    }
    ++i;
  }
  if (options->channel == nullptr) {
    std::fprintf(stderr, "--channel is required\n");
    return 1;
  }
  return 0;
}

// JSON string body: quotes, backslashes and control bytes escaped.
std::string json_text(const char *text) {
  std::string out;
  for (const char *p = text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void put_le16(unsigned char *p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void put_le32(unsigned char *p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<unsigned char>(v >> (8 * i));
  }
}

// 24-bit bottom-up BMP; the channel's R, G, B bytes become B, G, R.
bool write_bmp(const std::string &path, const unsigned char *pixels, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t row_bytes = (width * 3u + 3u) & ~3u;
  const std::uint32_t image_bytes = row_bytes * height;
  unsigned char header[54] = {'B', 'M'};
  put_le32(header + 2, 54u + image_bytes);
  put_le32(header + 10, 54);
  put_le32(header + 14, 40);
  put_le32(header + 18, width);
  put_le32(header + 22, height);
  put_le16(header + 26, 1);
  put_le16(header + 28, 24);
  put_le32(header + 34, image_bytes);
  put_le32(header + 38, 2835);  // 72 dpi
  put_le32(header + 42, 2835);
  std::FILE *file = platform::file_open(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  std::vector<unsigned char> row(row_bytes, 0);
  for (std::uint32_t y = height; ok && y-- > 0;) {
    const unsigned char *src = pixels + static_cast<std::size_t>(y) * width * 3u;
    for (std::uint32_t x = 0; x < width; ++x) {
      row[3 * x] = src[3 * x + 2];
      row[3 * x + 1] = src[3 * x + 1];
      row[3 * x + 2] = src[3 * x];
    }
    ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
  }
  return std::fclose(file) == 0 && ok;
}

struct wav_output {
  std::FILE *file = nullptr;
  std::uint32_t rate = 0;
  std::uint64_t data_bytes = 0;
  bool failed = false;
};

void wav_header(unsigned char *header, std::uint32_t rate, std::uint32_t data_bytes) {
  std::memcpy(header, "RIFF", 4);
  put_le32(header + 4, 36u + data_bytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put_le32(header + 16, 16);
  put_le16(header + 20, 1);  // PCM
  put_le16(header + 22, 2);
  put_le32(header + 24, rate);
  put_le32(header + 28, rate * 4u);
  put_le16(header + 32, 4);
  put_le16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  put_le32(header + 40, data_bytes);
}

bool wav_append(wav_output *wav, const char *path, const unsigned char *bytes, std::uint32_t count,
                std::uint32_t rate) {
  if (wav->failed) {
    return false;
  }
  if (wav->file == nullptr) {
    wav->file = platform::file_open(path, "wb");
    wav->rate = rate;
    unsigned char header[44];
    wav_header(header, rate, 0);
    if (wav->file == nullptr || std::fwrite(header, 1, sizeof header, wav->file) != sizeof header) {
      wav->failed = true;
      return false;
    }
  }
  // A WAV data chunk is limited to 32-bit sizes; stop taking packets there.
  if (wav->data_bytes + count > 0xFFFFFFFFull - 36u) {
    return true;
  }
  if (std::fwrite(bytes, 1, count, wav->file) != count) {
    wav->failed = true;
    return false;
  }
  wav->data_bytes += count;
  return true;
}

bool wav_finish(wav_output *wav) {
  if (wav->file == nullptr) {
    return !wav->failed;
  }
  unsigned char header[44];
  wav_header(header, wav->rate, static_cast<std::uint32_t>(wav->data_bytes));
  bool ok = !wav->failed && std::fseek(wav->file, 0, SEEK_SET) == 0 &&
            std::fwrite(header, 1, sizeof header, wav->file) == sizeof header;
  ok = std::fclose(wav->file) == 0 && ok;
  wav->file = nullptr;
  return ok;
}

void print_header() {
  remote_media_header h{};
  if (tessarin_n64_runtime_remote_media_read_header(&h) != 0) {
    return;
  }
  char magic[9] = {};
  std::memcpy(magic, h.magic, sizeof h.magic);
  std::printf(
      "{\"event\":\"header\",\"magic\":\"%s\",\"version\":%" PRIu32 ",\"screenshot_state\":%" PRId32
      ",\"video_seq\":%" PRIu32 ",\"video_frame\":%" PRIu32 ",\"video_width\":%" PRIu32 ",\"video_height\":%" PRIu32
      ",\"video_format\":%" PRIu32 ",\"video_bytes\":%" PRIu32 ",\"video_time_us\":%" PRIu64
      ",\"metrics_seq\":%" PRIu32 ",\"audio_seq\":%" PRIu32 ",\"audio_packet\":%" PRIu32 ",\"audio_rate\":%" PRIu32
      ",\"audio_channels\":%" PRIu32 ",\"audio_bytes\":%" PRIu32 ",\"audio_time_us\":%" PRIu64 "}\n",
      json_text(magic).c_str(), h.version, h.screenshot_state, h.video_seq, h.video_frame, h.video_width,
      h.video_height, h.video_format, h.video_bytes, h.video_time_us, h.metrics_seq, h.audio_seq, h.audio_packet,
      h.audio_rate, h.audio_channels, h.audio_bytes, h.audio_time_us);
}

void print_metrics() {
  producer_metrics m{};
  if (tessarin_n64_runtime_remote_media_read_producer_metrics(&m) != 0) {
    std::printf("{\"event\":\"metrics\",\"stable\":false}\n");
    return;
  }
  std::printf("{\"event\":\"metrics\",\"stable\":true,\"frame_callbacks\":%" PRIu64 ",\"interval_count\":%" PRIu64
              ",\"interval_sum_us\":%" PRIu64 ",\"interval_max_us\":%" PRIu32 ",\"capture_attempts\":%" PRIu64
              ",\"frames_published\":%" PRIu64 ",\"capture_failures\":%" PRIu64 ",\"readback_count\":%" PRIu64
              ",\"readback_sum_us\":%" PRIu64 ",\"readback_max_us\":%" PRIu32 ",\"publish_count\":%" PRIu64
              ",\"publish_sum_us\":%" PRIu64 ",\"publish_max_us\":%" PRIu32 "}\n",
              m.frame_callbacks, m.interval_count, m.interval_sum_us, m.interval_max_us, m.capture_attempts,
              m.frames_published, m.capture_failures, m.readback_count, m.readback_sum_us, m.readback_max_us,
              m.publish_count, m.publish_sum_us, m.publish_max_us);
}

int run_probe(const probe_options &options) {
  if (tessarin_n64_runtime_remote_media_open_reader(options.channel) != 0) {
    std::fprintf(stderr, "cannot open the remote media channel %s\n", options.channel);
    return 2;
  }
  std::printf("{\"event\":\"open\",\"channel\":\"%s\"}\n", json_text(options.channel).c_str());
  int status = 0;

  // Frame and packet numbers start at 0 in a fresh channel, so the first
  // write is numbered 1 and 0 means "nothing seen yet".
  std::uint32_t last_frame = 0;
  std::uint32_t last_packet = 0;
  std::uint64_t frames = 0;
  std::uint64_t packets = 0;
  std::vector<unsigned char> frame(remote_media_video_capacity);
  std::vector<unsigned char> packet(remote_media_audio_capacity);
  wav_output wav;

  bool screenshot_pending = false;
  const std::uint64_t start = platform::ticks_ms();
  if (options.screenshot) {
    if (tessarin_n64_runtime_remote_media_request_screenshot() == 0) {
      screenshot_pending = true;
    } else {
      std::printf("{\"event\":\"screenshot\",\"result\":\"busy\"}\n");
      status = 4;
    }
  }

  const bool want_frames = options.frames_dir != nullptr;
  const bool want_audio = options.audio_path != nullptr;
  bool frames_done = false;
  for (;;) {
    if (want_frames && !frames_done) {
      std::uint32_t width = 0, height = 0, format = 0, bytes = 0;
      std::uint64_t age = 0;
      if (tessarin_n64_runtime_remote_media_read_video(&last_frame, frame.data(), frame.size(), &width, &height,
                                                       &format, &bytes, &age) == 1) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%06" PRIu64 ".bmp", frames);
        const std::string path = std::string(options.frames_dir) + name;
        const bool geometry_ok = static_cast<std::uint64_t>(width) * height * 3u == bytes;
        const bool written = geometry_ok && write_bmp(path, frame.data(), width, height);
        std::printf("{\"event\":\"frame\",\"frame\":%" PRIu32 ",\"width\":%" PRIu32 ",\"height\":%" PRIu32
                    ",\"format\":%" PRIu32 ",\"bytes\":%" PRIu32 ",\"age_us\":%" PRIu64 ",\"file\":\"%s\"}\n",
                    last_frame, width, height, format, bytes, age, written ? json_text(path.c_str()).c_str() : "");
        if (geometry_ok && !written) {
          std::fprintf(stderr, "cannot write %s\n", path.c_str());
          status = 3;
          break;
        }
        ++frames;
        frames_done = options.max_frames != 0 && frames >= options.max_frames;
      }
    }
    if (want_audio) {
      std::uint32_t rate = 0, channels = 0, bytes = 0;
      std::uint64_t age = 0;
      if (tessarin_n64_runtime_remote_media_read_audio(&last_packet, packet.data(), packet.size(), &rate, &channels,
                                                       &bytes, &age) == 1) {
        std::printf("{\"event\":\"audio\",\"packet\":%" PRIu32 ",\"rate\":%" PRIu32 ",\"channels\":%" PRIu32
                    ",\"bytes\":%" PRIu32 ",\"age_us\":%" PRIu64 "}\n",
                    last_packet, rate, channels, bytes, age);
        if (!wav_append(&wav, options.audio_path, packet.data(), bytes, rate)) {
          std::fprintf(stderr, "cannot write %s\n", options.audio_path);
          status = 3;
          break;
        }
        ++packets;
      }
    }
    const std::uint64_t elapsed = platform::ticks_ms() - start;
    if (screenshot_pending) {
      const int result = tessarin_n64_runtime_remote_media_screenshot_result();
      if (result != 0 || elapsed >= options.screenshot_timeout_ms) {
        std::printf("{\"event\":\"screenshot\",\"result\":\"%s\"}\n",
                    result == 1 ? "saved" : result == -1 ? "failed" : "timeout");
        if (result != 1) {
          status = 4;
        }
        screenshot_pending = false;
      }
    }
    const bool watching = elapsed < options.watch_ms && !frames_done;
    if (!watching && !screenshot_pending) {
      break;
    }
    if (options.poll_ms != 0) {
      platform::sleep_ms(options.poll_ms);
    }
  }

  if (!wav_finish(&wav) && status == 0) {
    std::fprintf(stderr, "cannot write %s\n", options.audio_path);
    status = 3;
  }
  if (options.header) {
    print_header();
  }
  if (options.metrics) {
    print_metrics();
  }
  std::printf("{\"event\":\"summary\",\"frames\":%" PRIu64 ",\"audio_packets\":%" PRIu64
              ",\"audio_bytes\":%" PRIu64 "}\n",
              frames, packets, wav.data_bytes);
  tessarin_n64_runtime_remote_media_close();
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  const char *program = argc > 0 ? argv[0] : "tessarin_remote_media_probe";
  probe_options options;
  const int parsed = parse_arguments(argc, argv, &options);
  if (parsed != 0) {
    std::FILE *stream = parsed == 2 ? stdout : stderr;
    std::fprintf(stream, "Usage: %s", program);
    std::fputs(usage_text, stream);
    return parsed == 2 ? 0 : 1;
  }
  const int status = run_probe(options);
  std::fflush(stdout);
  return status;
}
