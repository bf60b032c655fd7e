// Joins the fake core in the variant that checks, as soon as the runtime
// loads it, what a plugin would find: the runtime's two exported functions,
// looked up by name in the main program and called. What it found goes to
// the file named by TESSARIN_EXPORT_PROBE_OUT.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/dynlib.h"

namespace {

using controller_state_fn = int (*)(std::uint64_t *);
using audio_pcm_fn = void (*)(const void *, std::uint32_t, std::uint32_t, std::uint32_t);

void report_exports() {
  const char *out_path = std::getenv("TESSARIN_EXPORT_PROBE_OUT");
  if (out_path == nullptr) {
    return;
  }
  std::FILE *out = std::fopen(out_path, "wb");
  if (out == nullptr) {
    return;
  }
  auto controller_state = reinterpret_cast<controller_state_fn>(
      platform::dynlib_main_program_symbol("tessarin_n64_runtime_remote_controller_state"));
  auto audio_pcm =
      reinterpret_cast<audio_pcm_fn>(platform::dynlib_main_program_symbol("tessarin_n64_runtime_remote_media_audio_pcm"));
  if (controller_state != nullptr) {
    std::uint64_t state = 0xDEADBEEF;  // the export clears it
    const int result = controller_state(&state);
    std::fprintf(out, "controller_state result=%d state=%llu\n", result, static_cast<unsigned long long>(state));
  } else {
    std::fprintf(out, "controller_state missing\n");
  }
  if (audio_pcm != nullptr) {
    const unsigned char packet[4] = {};
    audio_pcm(packet, sizeof packet, 48000, 2);  // no channel open: ignored
    std::fprintf(out, "audio_pcm called\n");
  } else {
    std::fprintf(out, "audio_pcm missing\n");
  }
  // A function of the same module that is not meant for plugins.
  const void *internal = platform::dynlib_main_program_symbol("tessarin_n64_runtime_run_mode");
  const void *internal_mangled = platform::dynlib_main_program_symbol("_Z29tessarin_n64_runtime_run_modeiPPc");
  std::fprintf(out, "internal %s\n", internal == nullptr && internal_mangled == nullptr ? "hidden" : "exported");
  std::fclose(out);
}

// Runs when the runtime loads the library, before any core call.
const int reported = (report_exports(), 0);

}  // namespace
