// The core's per-frame and state callbacks: client screenshots and their
// window-title notice, the 30-per-second capture into the media channel with
// its statistics, and the end of a run (stop signal, smoke-run frame limit).
#pragma once

#include <cstdint>

#include "m64p_types.h"
#include "n64_runtime/session_state.h"

struct SDL_Window;

// Registered with CoreDoCommand SET_FRAME_CALLBACK.
void frame_callback(unsigned int frame_index);

// Given to CoreStartup. Parameter 1 is the emulator state, 12 the outcome
// of a screenshot.
void state_callback(void *context, m64p_core_param parameter, int value);

// Shows "<title> - SCREENSHOT SAVED|FAILED" on `window` for 2000 ms, keeping
// the title first saved while a notice is already up. A null window: nothing.
void tessarin_n64_screenshot_notice_show(screenshot_notice *notice, SDL_Window *window, bool saved,
                                         std::uint64_t now_ms);

// What the frame callback reads from the outside world. Tests replace these;
// a null member keeps the default (SDL ticks, SDL performance counter, the
// current GL context's GL_PACK_ALIGNMENT or 0 without one).
struct frame_callback_hooks {
  std::uint64_t (*now_ms)();
  std::uint64_t (*now_us)();
  int (*pack_alignment)();
};
void tessarin_n64_runtime_frame_callback_set_hooks(const frame_callback_hooks *hooks);

// How long a STOP may go unanswered (frames still arriving) before the frame
// callback issues it again.
inline constexpr std::uint64_t tessarin_n64_runtime_stop_reissue_ms = 500;

// Frees the read-back and stream buffers of the capture (teardown).
void tessarin_n64_runtime_capture_buffers_free(frontend_state *state);
