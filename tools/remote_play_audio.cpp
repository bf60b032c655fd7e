#include "tools/remote_play_audio.h"

#include <cstring>
#include <vector>

#include "n64_runtime/remote_media_ipc.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace {

void put_le(unsigned char *out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The 44-byte header of 16-bit stereo PCM; sizes are patched at the end.
bool write_wav_header(std::FILE *file, std::uint32_t rate, std::uint32_t data_bytes) {
  unsigned char header[44] = {};
  std::memcpy(header, "RIFF", 4);
  put_le(header + 4, 36 + data_bytes, 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put_le(header + 16, 16, 4);
  put_le(header + 20, 1, 2);  // PCM
  put_le(header + 22, 2, 2);  // stereo
  put_le(header + 24, rate, 4);
  put_le(header + 28, rate * 4u, 4);
  put_le(header + 32, 4, 2);
  put_le(header + 34, 16, 2);
  std::memcpy(header + 36, "data", 4);
  put_le(header + 40, data_bytes, 4);
  return std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

void play_packet(remote_play_audio *audio, const unsigned char *bytes, std::uint32_t count, std::uint32_t rate) {
  if (audio->device == 0 || audio->device_rate != rate) {
    if (audio->device != 0) SDL_CloseAudioDevice(audio->device);
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 512;
    audio->device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    audio->device_rate = rate;
    if (audio->device == 0) {
      std::fprintf(stderr, "remote play: no sound at %u Hz: %s\n", rate, SDL_GetError());
      audio->play = false;
      return;
    }
    SDL_PauseAudioDevice(audio->device, 0);
  }
  // A backlog of more than a fifth of a second is let go, so the sound stays
  // close to the picture; it is counted, never silent.
  if (SDL_GetQueuedAudioSize(audio->device) > rate * 4u / 5u) {
    SDL_ClearQueuedAudio(audio->device);
    audio->dropped.fetch_add(1);
  }
  SDL_QueueAudio(audio->device, bytes, count);
}

void read_loop(remote_play_audio *audio) {
  // A packet waits in the channel only until the next one replaces it, so
  // this thread must run when it wakes, whatever else keeps the machine
  // busy: the priority SDL gives sound threads (where the system grants it).
  SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);
  std::vector<unsigned char> packet(remote_media_audio_capacity);
  std::uint32_t last = 0;
  while (!audio->stop.load()) {
    const std::uint32_t before = last;
    std::uint32_t rate = 0, channels = 0, bytes = 0;
    std::uint64_t age_us = 0;
    if (tessarin_n64_runtime_remote_media_read_audio(&last, packet.data(), packet.size(), &rate, &channels, &bytes,
                                                     &age_us) != 1) {
      platform::sleep_ms(remote_play_audio_poll_ms);
      continue;
    }
    // Counted from the first packet heard: what came before the viewer
    // listened was never its to lose.
    const std::uint32_t skipped = before == 0 ? 0u : last - before - 1u;
    audio->lost.fetch_add(skipped);
    audio->received.fetch_add(1);
    audio->rate.store(rate);
    audio->age_us.store(age_us);
    if (audio->play) play_packet(audio, packet.data(), bytes, rate);
    if (audio->wav != nullptr) {
      if (audio->wav_rate == 0) audio->wav_rate = rate;
      if (std::fwrite(packet.data(), 1, bytes, audio->wav) == bytes) audio->wav_bytes += bytes;
    }
  }
}

}  // namespace

bool remote_play_audio_start(remote_play_audio *audio, bool play, const std::string &wav_path, std::string *error) {
  audio->play = play;
  if (!wav_path.empty()) {
    audio->wav = platform::file_open(wav_path.c_str(), "wb");
    if (audio->wav == nullptr || !write_wav_header(audio->wav, 0, 0)) {
      *error = "cannot write " + wav_path;
      if (audio->wav != nullptr) std::fclose(audio->wav);
      audio->wav = nullptr;
      return false;
    }
  }
  audio->stop.store(false);
  audio->thread = std::thread(read_loop, audio);
  return true;
}

bool remote_play_audio_finish(remote_play_audio *audio) {
  audio->stop.store(true);
  if (audio->thread.joinable()) audio->thread.join();
  if (audio->device != 0) SDL_CloseAudioDevice(audio->device);
  audio->device = 0;
  bool ok = true;
  if (audio->wav != nullptr) {
    const std::uint32_t data = audio->wav_bytes > 0xFFFFFFD0u ? 0xFFFFFFD0u : static_cast<std::uint32_t>(audio->wav_bytes);
    ok = write_wav_header(audio->wav, audio->wav_rate, data);
    ok = std::fclose(audio->wav) == 0 && ok;
    audio->wav = nullptr;
  }
  return ok;
}
