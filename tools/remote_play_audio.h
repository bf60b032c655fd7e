// The viewer's sound: the channel holds only the newest audio packet, so it
// is read on a thread of its own, polled well above the packet rate, never
// at the pace of drawing. Each packet is counted, numbered gaps are counted
// as lost, and it goes to the sound device and, when asked, to a WAV file.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

struct remote_play_audio {
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> received{0};
  std::atomic<std::uint64_t> lost{0};     // gaps in the channel's packet numbers
  std::atomic<std::uint64_t> dropped{0};  // packets of a sound backlog let go
  std::atomic<std::uint32_t> rate{0};
  std::atomic<std::uint64_t> age_us{0};
  // Touched by the thread alone while it runs.
  bool play = false;
  SDL_AudioDeviceID device = 0;
  std::uint32_t device_rate = 0;
  std::FILE *wav = nullptr;
  std::uint64_t wav_bytes = 0;
  std::uint32_t wav_rate = 0;
};

// Starts reading the open channel: `play` sends the sound to SDL's audio
// device (the audio subsystem must be started), `wav_path` (when not empty)
// collects it. False with `error` set when the WAV file cannot be made.
bool remote_play_audio_start(remote_play_audio *audio, bool play, const std::string &wav_path, std::string *error);

// Stops and joins the thread, closes the device and completes the WAV file.
// False when the WAV file could not be completed.
bool remote_play_audio_finish(remote_play_audio *audio);

// Poll period of the reading thread.
inline constexpr std::uint32_t remote_play_audio_poll_ms = 1;
