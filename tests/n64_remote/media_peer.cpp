// The runtime's side of the media channel in a process of its own, for the
// tests that need two processes.
//   media_peer write-once PATH          one frame, packet and metrics record
//   media_peer stress-writer PATH MS    patterned frames, metrics and audio
//                                       from two threads for MS milliseconds
//   media_peer responder PATH MS ok|fail  answers one screenshot request
// PATH.ready is created once the channel is open, PATH.done at the end.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "n64_runtime/remote_media_ipc.h"
#include "platform/clock.h"
#include "tests/n64_remote/media_pattern.h"

namespace {

void touch(const std::string &path) { std::ofstream(path, std::ios::binary) << "1"; }

int write_once() {
  const unsigned char pixels[4 * 2 * 3] = {255, 0,   0,   0,   255, 0,   0,   0,   255, 255, 255, 255,
                                           0,   0,   0,   10,  20,  30,  40,  50,  60,  70,  80,  90};
  const unsigned char audio[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const producer_metrics metrics = media_pattern::metrics(1);
  if (tessarin_n64_runtime_remote_media_write_video(pixels, 4, 2, 1) != 0) return 3;
  tessarin_n64_runtime_remote_media_audio_pcm(audio, sizeof audio, 44100, 2);
  tessarin_n64_runtime_remote_media_write_producer_metrics(&metrics);
  return 0;
}

int stress_writer(std::uint32_t duration_ms) {
  std::atomic<bool> stop{false};
  // The audio export runs on a plugin thread of its own in the runtime.
  media_pattern::block();  // built before the threads start
  std::thread audio([&stop] {
    for (std::uint32_t p = 1; !stop.load(std::memory_order_relaxed); ++p) {
      tessarin_n64_runtime_remote_media_audio_pcm(media_pattern::packet_data(p), media_pattern::packet_bytes(p),
                                                  media_pattern::packet_rate(p), 2);
      // Bursts of back-to-back writes with short gaps, so that the reader
      // meets both a busy and a quiet writer.
      if (p % 8 == 0) platform::sleep_ms(1);
    }
  });
  const std::uint64_t end = platform::ticks_ms() + duration_ms;
  int status = 0;
  for (std::uint32_t n = 1; platform::ticks_ms() < end; ++n) {
    const media_pattern::size2 size = media_pattern::frame_size(n);
    if (tessarin_n64_runtime_remote_media_write_video(media_pattern::frame_pixels(n), size.width, size.height, n & 1u) != 0) {
      status = 3;
      break;
    }
    const producer_metrics metrics = media_pattern::metrics(n);
    tessarin_n64_runtime_remote_media_write_producer_metrics(&metrics);
    if (n % 8 != 0) platform::sleep_ms(1);
  }
  stop.store(true);
  audio.join();
  return status;
}

int responder(std::uint32_t duration_ms, bool ok) {
  const std::uint64_t end = platform::ticks_ms() + duration_ms;
  while (platform::ticks_ms() < end) {
    if (tessarin_n64_runtime_remote_media_take_screenshot_request() == 1) {
      tessarin_n64_runtime_remote_media_finish_screenshot(ok);
      return 0;
    }
    platform::sleep_ms(1);
  }
  return 4;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: media_peer MODE PATH [MS] [ok|fail]\n");
    return 1;
  }
  const std::string mode = argv[1];
  const std::string path = argv[2];
  const std::uint32_t ms = argc > 3 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 0;
  if (tessarin_n64_runtime_remote_media_open_writer(path.c_str()) != 0) {
    std::fprintf(stderr, "media_peer: cannot open %s\n", path.c_str());
    return 2;
  }
  touch(path + ".ready");
  int status = 1;
  if (mode == "write-once") {
    status = write_once();
  } else if (mode == "stress-writer") {
    status = stress_writer(ms);
  } else if (mode == "responder") {
    status = responder(ms, argc > 4 && std::strcmp(argv[4], "ok") == 0);
  }
  tessarin_n64_runtime_remote_media_close();
  touch(path + ".done");
  return status;
}
