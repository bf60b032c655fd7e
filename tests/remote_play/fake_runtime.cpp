// A stand-in for tessarin_n64_runtime_frontend in a remote session, for the
// viewer's tests without a core. It takes the runtime's command line,
// receives the two saves over the inherited pipe and then acts as
// FAKE_RUNTIME_MODE says:
//   play (default)    publishes a frame (channel rows 0..239 red, 240..479
//                     blue), an audio packet and the statistics every 16 ms,
//                     answers screenshot requests, reports each new
//                     controller state and ends with 0 on the stop request
//   screenshot-fails  as play, but every screenshot fails
//   exit-early        ends with 7 once the saves are in
//   no-channel        never makes the channel; ends with 0 when asked
//   ignore-stop       as play, but ignores the stop request and SIGTERM
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "n64_runtime/remote_input.h"
#include "n64_runtime/remote_media_ipc.h"
#include "n64_runtime/transfer_sav_ipc.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/file.h"
#include "platform/wall_clock.h"

namespace {

std::string option(int argc, char **argv, const char *name) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  }
  return {};
}

void say(const std::string &text) {
  std::printf("fake runtime: %s\n", text.c_str());
  std::fflush(stdout);
}

std::vector<unsigned char> frame_pixels() {
  std::vector<unsigned char> pixels(stream_frame_bytes);
  for (int y = 0; y < stream_frame_height; ++y) {
    for (int x = 0; x < stream_frame_width; ++x) {
      unsigned char *p = &pixels[(static_cast<std::size_t>(y) * stream_frame_width + x) * 3u];
      p[0] = y < stream_frame_height / 2 ? 255 : 0;
      p[2] = y < stream_frame_height / 2 ? 0 : 255;
    }
  }
  return pixels;
}

// The controller state in the file, or 0 as the runtime reads it.
std::uint64_t controller_state(const std::string &path) {
  std::FILE *file = platform::file_open(path.c_str(), "rb");
  if (file == nullptr) return 0;
  unsigned char record[29];
  const std::size_t count = std::fread(record, 1, sizeof(record), file);
  std::fclose(file);
  std::uint64_t now = 0, state = 0;
  platform::utc_now_ms(&now);
  tessarin_n64_runtime_remote_input_parse(record, count, now, &state);
  return state;
}

}  // namespace

int main(int argc, char **argv) {
  const char *mode_text = std::getenv("FAKE_RUNTIME_MODE");
  const std::string mode = mode_text != nullptr ? mode_text : "play";
  const std::string stop_file = option(argc, argv, "--stop-request-file");
  const std::string channel = option(argc, argv, "--remote-media-file");
  const std::string input_file = option(argc, argv, "--remote-input-file");
  const std::string screenshots = option(argc, argv, "--screenshot-dir");
  const int descriptor = std::atoi(option(argc, argv, "--transfer-sav-fd").c_str());
  transfer_sav_pair pair{};
  const bool received =
      transfer_sav_receive_pipe(descriptor, option(argc, argv, "--transfer-sav-session").c_str(), &pair) == 0;
  transfer_sav_close(descriptor);
  if (!received) {
    say("no saves");
    return 9;
  }
  say("pid " + std::to_string(platform::process_current_id()));
  say("saves " + std::to_string(pair.sizes[0]) + " " + std::to_string(pair.sizes[1]));
  transfer_sav_pair_clear(&pair);
  if (mode == "exit-early") return 7;
  if (mode == "ignore-stop") std::signal(SIGTERM, SIG_IGN);
  const bool publish = mode != "no-channel";
  if (publish && tessarin_n64_runtime_remote_media_open_writer(channel.c_str()) != 0) {
    say("no channel");
    return 8;
  }
  const std::vector<unsigned char> pixels = frame_pixels();
  std::vector<unsigned char> audio(1024);
  producer_metrics metrics{};
  std::uint64_t last_state = ~0ull;
  for (std::uint32_t n = 1;; ++n) {
    if (mode != "ignore-stop" && platform::file_is_regular(stop_file.c_str(), nullptr)) {
      say("stop");
      tessarin_n64_runtime_remote_media_close();
      return 0;
    }
    const std::uint64_t state = controller_state(input_file);
    if (state != last_state) {
      char line[64];
      std::snprintf(line, sizeof(line), "state 0x%05llx", static_cast<unsigned long long>(state));
      say(line);
      last_state = state;
    }
    if (publish) {
      tessarin_n64_runtime_remote_media_write_video(pixels.data(), stream_frame_width, stream_frame_height, 1);
      for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<unsigned char>(n + i);
      tessarin_n64_runtime_remote_media_audio_pcm(audio.data(), static_cast<std::uint32_t>(audio.size()), 32000, 2);
      ++metrics.frame_callbacks;
      ++metrics.capture_attempts;
      ++metrics.frames_published;
      tessarin_n64_runtime_remote_media_write_producer_metrics(&metrics);
      if (tessarin_n64_runtime_remote_media_take_screenshot_request() == 1) {
        const bool ok = mode != "screenshot-fails";
        if (ok) {
          std::FILE *file = platform::file_open((screenshots + "/fake.bmp").c_str(), "wb");
          if (file != nullptr) std::fclose(file);
        }
        tessarin_n64_runtime_remote_media_finish_screenshot(ok);
        say(ok ? "screenshot saved" : "screenshot failed");
      }
    }
    platform::sleep_ms(16);
  }
}
