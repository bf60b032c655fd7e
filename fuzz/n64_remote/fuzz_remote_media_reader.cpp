// A reader opens a channel file whose bytes come from the fuzzer and runs
// every reader operation on it. The first input byte picks the file length
// (full size, or cut short) and the reader's destination sizes; the rest is
// laid over the start of the file, then repeated into the audio area.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "n64_runtime/remote_media_ipc.h"
#include "platform/process.h"

namespace {

std::filesystem::path scratch_folder() {
  // Memory-backed where there is such a folder: the file is rewritten on
  // every input.
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) {
    return "/dev/shm";
  }
  return std::filesystem::temp_directory_path();
}

void remove_channel();

const std::string &channel_path() {
  static const std::string path =
      (scratch_folder() /
       ("fuzz_remote_media_" + std::to_string(platform::process_current_id()) + ".bin"))
          .string();
  // The file goes when the run ends normally.
  static const bool cleanup_registered = std::atexit(remove_channel) == 0;
  (void)cleanup_registered;
  return path;
}

void remove_channel() {
  std::error_code error;
  std::filesystem::remove(channel_path(), error);
}

std::vector<unsigned char> g_video(remote_media_video_capacity + 1);
std::vector<unsigned char> g_audio(remote_media_audio_capacity + 1);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  const std::uint8_t control = data[0];
  ++data;
  --size;
  // Full size most of the time; sometimes one byte short or just the input.
  std::size_t file_size = remote_media_channel_size;
  if ((control & 0x03) == 1) file_size = remote_media_channel_size - 1;
  if ((control & 0x03) == 2) file_size = size;
  {
    std::ofstream file(channel_path(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(std::min(size, file_size)));
  }
  std::filesystem::resize_file(channel_path(), file_size);
  if (size > 0 && file_size == remote_media_channel_size && (control & 0x04) != 0) {
    // The input again at the audio area, so the packet bytes vary too.
    std::fstream file(channel_path(), std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(remote_media_audio_offset));
    file.write(reinterpret_cast<const char *>(data),
               static_cast<std::streamsize>(std::min(size, remote_media_audio_capacity)));
  }

  if (tessarin_n64_runtime_remote_media_open_reader(channel_path().c_str()) == 0) {
    // Destination sizes: the full area, or something small.
    const std::size_t video_room = (control & 0x08) != 0 ? g_video.size() : (control >> 4) * 4096u;
    const std::size_t audio_room = (control & 0x08) != 0 ? g_audio.size() : (control >> 4) * 97u;
    std::uint32_t last = (control & 0x80) != 0 ? 0xFFFFFFFFu : 0;
    std::uint32_t width = 0, height = 0, format = 0, bytes = 0, rate = 0, channels = 0;
    std::uint64_t age = 0;
    const int video = tessarin_n64_runtime_remote_media_read_video(&last, g_video.data(), video_room, &width, &height,
                                                                   &format, &bytes, &age);
    if (video == 1 && (bytes == 0 || bytes > video_room || bytes > remote_media_video_capacity)) std::abort();
    last = 0;
    const int audio = tessarin_n64_runtime_remote_media_read_audio(&last, g_audio.data(), audio_room, &rate,
                                                                   &channels, &bytes, &age);
    if (audio == 1 && (bytes == 0 || bytes > audio_room || bytes > remote_media_audio_capacity)) std::abort();
    producer_metrics metrics{};
    tessarin_n64_runtime_remote_media_read_producer_metrics(&metrics);
    remote_media_header header{};
    tessarin_n64_runtime_remote_media_read_header(&header);
    tessarin_n64_runtime_remote_media_request_screenshot();
    tessarin_n64_runtime_remote_media_take_screenshot_request();
    tessarin_n64_runtime_remote_media_finish_screenshot((control & 0x10) != 0);
    tessarin_n64_runtime_remote_media_screenshot_result();
    tessarin_n64_runtime_remote_media_close();
  }
  return 0;
}
