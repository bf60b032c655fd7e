/* A plugin written in C calls the runtime's exports through its headers. */
#include "n64_runtime/remote_input.h"
#include "n64_runtime/remote_media_ipc.h"

int c_caller_controller_state(uint64_t *state) { return tessarin_n64_runtime_remote_controller_state(state); }

void c_caller_audio_pcm(const void *bytes, uint32_t count) {
  tessarin_n64_runtime_remote_media_audio_pcm(bytes, count, 48000, 2);
}
