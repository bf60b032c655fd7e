/*
 * Runs on each frame the core reports. It handles client screenshot requests, shows and later
 * restores a window-title notice, and captures the video plugin's picture on a 30-per-second grid
 * into the remote media channel while recording timing statistics. It also drives the end of a
 * run. All of this works on the frontend_state loaded from g_frontend, and state_callback feeds
 * screenshot outcomes and the emulator state back through atomic fields that the next frame
 * callback consumes. Clock and GL queries go through g_hooks so that tests can substitute them.
 */
#include "n64_runtime/frame_callback.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "n64_runtime/options.h"
#include "n64_runtime/remote_media_ipc.h"

namespace {

// One capture per 33,333 us keeps the stream on a 30-per-second grid.
constexpr std::uint64_t capture_period_us = 33333;
// How long the screenshot notice stays in the window title before restore_title puts the saved
// title back.
constexpr std::uint64_t notice_duration_ms = 2000;
// Passed to glGetIntegerv to read the GL_PACK_ALIGNMENT of pixel read-backs.
constexpr unsigned int gl_pack_alignment = 0x0D05;
// Read-back sizes outside 1..8192 per side are refused before any buffer is grown.
constexpr int max_source_side = 8192;
// The state-callback parameter value for a finished screenshot, which is 12 as the header states.
constexpr int core_param_screenshot_captured = 12;

std::uint64_t default_now_ms() { return SDL_GetTicks64(); }

std::uint64_t default_now_us() {
  const std::uint64_t frequency = SDL_GetPerformanceFrequency();
  // Without a performance counter, the millisecond ticks give microseconds at only 1 ms
  // resolution.
  if (frequency == 0) {
    return SDL_GetTicks64() * 1000u;
  }
  // Whole seconds and the remainder apart, so the product cannot overflow.
  const std::uint64_t counter = SDL_GetPerformanceCounter();
  // For example, counter 2,500,000 at frequency 1,000,000 gives 2 whole seconds, or 2,000,000 us,
  // plus a remainder of 500,000 us.
  return counter / frequency * 1000000u + counter % frequency * 1000000u / frequency;
}

int default_pack_alignment() {
  // x86-64 has a single calling convention, so GL's APIENTRY adds nothing.
  using get_integerv_fn = void (*)(unsigned int, int *);
  void *address = SDL_GL_GetProcAddress("glGetIntegerv");
  if (address == nullptr) {
    // With no GL entry point the result is 0, which capture_frame rejects as an alignment.
    return 0;
  }
  int alignment = 0;
  reinterpret_cast<get_integerv_fn>(address)(gl_pack_alignment, &alignment);
  return alignment;
}

frame_callback_hooks g_hooks = {default_now_ms, default_now_us, default_pack_alignment};

bool do_command(const frontend_state *state, m64p_command command) {
  return state->core.core_do_command != nullptr &&
         state->core.core_do_command(command, 0, nullptr) == M64ERR_SUCCESS;
}

std::uint32_t clamp_u32(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

void add_timing(std::uint64_t *count, std::uint64_t *sum, std::uint32_t *max, std::uint64_t start,
                std::uint64_t end) {
  // A clock that runs backwards counts as zero time rather than wrapping to a huge span.
  const std::uint64_t spent = end >= start ? end - start : 0;
  *count += 1;
  *sum += spent;
  *max = std::max(*max, clamp_u32(spent));
}

void restore_title(std::uint32_t window_id, const char *title) {
  SDL_Window *window = SDL_GetWindowFromID(window_id);
  if (window != nullptr) {
    SDL_SetWindowTitle(window, title);
  }
}

// Reads the video plugin's picture back and publishes it; false counts a
// capture failure.
bool capture_frame(frontend_state *state) {
  producer_metrics &metrics = state->metrics;
  const ptr_ReadScreen2 read_screen = state->plugins[plugin_slot_video].read_screen;
  if (read_screen == nullptr) {
    return false;
  }
  int width = 0;
  int height = 0;
  // A null buffer asks only for the picture size. The real read follows once the buffers fit it.
  read_screen(nullptr, &width, &height, 0);
  const int alignment = g_hooks.pack_alignment();
  if (width < 1 || width > max_source_side || height < 1 || height > max_source_side ||
      (alignment != 1 && alignment != 2 && alignment != 4 && alignment != 8)) {
    return false;
  }
  // Rows arrive padded to the GL pack alignment.
  const std::uint64_t unit = static_cast<std::uint64_t>(alignment);
  // Three bytes per pixel, rounded up to the alignment: width 321 at alignment 4 gives 963,
  // rounded up to a 964-byte row.
  const std::uint64_t stride = (3u * static_cast<std::uint64_t>(width) + unit - 1u) / unit * unit;
  const std::uint64_t size = static_cast<std::uint64_t>(height) * stride;
  if (state->stream_buffer == nullptr) {
    // The stream buffer has a fixed size and is allocated on the first capture. A failed malloc
    // leaves it null, so it is tried again on the next capture.
    state->stream_buffer = static_cast<std::uint8_t *>(std::malloc(stream_frame_bytes));
  }
  if (state->raw_capacity < size) {
    // The raw buffer only grows. If realloc fails, the old buffer and capacity stay and the check
    // below refuses the frame.
    void *grown = std::realloc(state->raw_buffer, size);
    if (grown != nullptr) {
      state->raw_buffer = static_cast<std::uint8_t *>(grown);
      state->raw_capacity = size;
    }
  }
  if (state->stream_buffer == nullptr || state->raw_capacity < size) {
    return false;
  }

  // These are kept to catch a picture whose size changed between the two reads, because its rows
  // would not match the computed stride.
  const int query_width = width;
  const int query_height = height;
  const std::uint64_t t0 = g_hooks.now_us();
  read_screen(state->raw_buffer, &width, &height, 0);
  const std::uint64_t t1 = g_hooks.now_us();
  add_timing(&metrics.readback_count, &metrics.readback_sum_us, &metrics.readback_max_us, t0, t1);

  const std::uint64_t t2 = g_hooks.now_us();
  // The && chain short-circuits: scaling and publishing are skipped on a size change, and
  // publishing is skipped on a failed scale. The publish timing is counted either way.
  const bool published =
      width == query_width && height == query_height &&
      tessarin_n64_runtime_scale_stream_frame(state->raw_buffer, width, height, static_cast<int>(stride),
                                              state->stream_buffer) == 0 &&
      tessarin_n64_runtime_remote_media_write_video(state->stream_buffer, stream_frame_width,
                                                    stream_frame_height, 1) == 0;
  const std::uint64_t t3 = g_hooks.now_us();
  add_timing(&metrics.publish_count, &metrics.publish_sum_us, &metrics.publish_max_us, t2, t3);
  return published;
}

void stream_capture(frontend_state *state, std::uint64_t now_us) {
  producer_metrics &metrics = state->metrics;
  metrics.frame_callbacks += 1;
  // The first callback, or a clock that went back, records no interval.
  if (state->last_callback_us != 0 && state->last_callback_us <= now_us) {
    const std::uint64_t interval = now_us - state->last_callback_us;
    metrics.interval_count += 1;
    metrics.interval_sum_us += interval;
    metrics.interval_max_us = std::max(metrics.interval_max_us, clamp_u32(interval));
  }
  state->last_callback_us = now_us;

  // A next_capture_us of 0 means no capture has happened yet, so the first frame is always due.
  const bool due = state->next_capture_us == 0 || now_us >= state->next_capture_us;
  if (due) {
    // Stay on the grid unless a whole period or more was missed.
    const std::uint64_t base = state->next_capture_us != 0 && now_us - state->next_capture_us < capture_period_us
                                   ? state->next_capture_us
                                   : now_us;
    // With a period of 33,333 and a capture due at 100,000, a frame at 110,000 keeps the base at
    // 100,000 and sets next to 133,333. A frame at 140,000 (40,000 late) rebases to 140,000 and
    // sets next to 173,333.
    state->next_capture_us = base + capture_period_us;
    metrics.capture_attempts += 1;
    if (capture_frame(state)) {
      metrics.frames_published += 1;
    } else {
      metrics.capture_failures += 1;
    }
  }
  // Metrics are written on every frame callback, whether or not a capture was due.
  tessarin_n64_runtime_remote_media_write_producer_metrics(&metrics);
}

// The frame callback's own STOP; a refusal leaves the flag clear so the next
// frame tries again.
void issue_stop(frontend_state *state, std::uint64_t now_ms) {
  // The time is stamped before the command, so once STOP is accepted the reissue delay in
  // end_of_run counts from this attempt.
  state->last_stop_ms = now_ms;
  if (do_command(state, M64CMD_STOP)) {
    state->stop_dispatched = true;
  }
}

void end_of_run(frontend_state *state, unsigned int frame_index, std::uint64_t now_ms) {
  // An accepted STOP can be lost when it lands just as emulation starts:
  // frames still arriving well after it mean the core needs telling again.
  if (state->stop_dispatched && now_ms >= state->last_stop_ms &&
      now_ms - state->last_stop_ms >= tessarin_n64_runtime_stop_reissue_ms) {
    // The answer is ignored and the stamp moved forward, so while frames keep arriving a STOP goes
    // out at most once per 500 ms.
    do_command(state, M64CMD_STOP);
    state->last_stop_ms = now_ms;
    return;
  }
  // A stop requested from outside takes precedence over the smoke-run logic, and only while no
  // STOP has been accepted yet.
  if (g_stop_requested.load(std::memory_order_relaxed) != 0 && !state->stop_dispatched) {
    issue_stop(state, now_ms);
    return;
  }
  // Interactive sessions end only through the stop request or the core itself.
  if (state->options.interactive) {
    return;
  }
  if (!state->smoke_screenshot_requested) {
    // In a smoke run, the screenshot is asked for on the first frame at or past options.frame.
    if (frame_index < state->options.frame) {
      return;
    }
    if (do_command(state, M64CMD_TAKE_NEXT_SCREENSHOT)) {
      state->smoke_screenshot_requested = true;
      std::fprintf(stdout, "N64 Runtime STATUS: requested screenshot at frame %u\n", frame_index);
      std::fflush(stdout);
      return;
    }
    // No screenshot is coming: end the run now, whatever STOP answers.
    state->stop_dispatched = true;
    state->last_stop_ms = now_ms;
    do_command(state, M64CMD_STOP);
    return;
  }
  // After the screenshot request, STOP is issued on the first frame past options.frame, and only
  // while none is accepted.
  if (state->stop_dispatched || frame_index <= state->options.frame) {
    return;
  }
  issue_stop(state, now_ms);
}

}  // namespace

void tessarin_n64_runtime_frame_callback_set_hooks(const frame_callback_hooks *hooks) {
  // Each member is replaced separately: a null hooks pointer or a null member restores that
  // member's default.
  g_hooks.now_ms = hooks != nullptr && hooks->now_ms != nullptr ? hooks->now_ms : default_now_ms;
  g_hooks.now_us = hooks != nullptr && hooks->now_us != nullptr ? hooks->now_us : default_now_us;
  g_hooks.pack_alignment =
      hooks != nullptr && hooks->pack_alignment != nullptr ? hooks->pack_alignment : default_pack_alignment;
}

void tessarin_n64_runtime_capture_buffers_free(frontend_state *state) {
  std::free(state->raw_buffer);
  std::free(state->stream_buffer);
  state->raw_buffer = nullptr;
  state->stream_buffer = nullptr;
  // Zeroing the capacity makes the next capture reallocate from nothing.
  state->raw_capacity = 0;
}

void tessarin_n64_screenshot_notice_show(screenshot_notice *notice, SDL_Window *window, bool saved,
                                         std::uint64_t now_ms) {
  if (notice == nullptr || window == nullptr) {
    return;
  }
  const std::uint32_t window_id = SDL_GetWindowID(window);
  // A title is saved only when the notice moves to a different window. A repeat on the same window
  // keeps the title saved first, so a notice's own text is never saved as the title.
  if (notice->window_id != window_id) {
    if (notice->window_id != 0) {
      restore_title(notice->window_id, notice->saved_title);
      notice->window_id = 0;
    }
    const char *title = SDL_GetWindowTitle(window);
    std::snprintf(notice->saved_title, sizeof notice->saved_title, "%s", title != nullptr ? title : "");
    notice->window_id = window_id;
  }
  char text[288];
  // snprintf cuts text that does not fit the 288 bytes.
  std::snprintf(text, sizeof text, "%s - SCREENSHOT %s", notice->saved_title, saved ? "SAVED" : "FAILED");
  SDL_SetWindowTitle(window, text);
  notice->restore_at_ms = now_ms + notice_duration_ms;
}

void frame_callback(unsigned int frame_index) {
  // This is null until a session state is published, and frames before that do nothing.
  frontend_state *state = g_frontend.load();
  if (state == nullptr) {
    return;
  }
  state->last_frame = frame_index;

  // A client request that the core refuses is failed at once and also queued as a failed outcome,
  // so the notice shows it on this same frame.
  if (state->remote_media_open && tessarin_n64_runtime_remote_media_take_screenshot_request() == 1 &&
      !do_command(state, M64CMD_TAKE_NEXT_SCREENSHOT)) {
    tessarin_n64_runtime_remote_media_finish_screenshot(false);
    state->screenshot_result.exchange(-1);
  }

  const std::uint64_t now_ms = g_hooks.now_ms();
  // exchange(0) consumes the outcome: positive means saved and negative means failed, and each
  // outcome is shown once.
  const std::int32_t outcome = state->screenshot_result.exchange(0);
  if (outcome != 0) {
    tessarin_n64_screenshot_notice_show(&state->notice, SDL_GL_GetCurrentWindow(), outcome > 0, now_ms);
  }
  // The title is restored on the first frame past the deadline, so its timing is only as fine as
  // the frame rate.
  if (state->notice.window_id != 0 && now_ms >= state->notice.restore_at_ms) {
    restore_title(state->notice.window_id, state->notice.saved_title);
    state->notice.window_id = 0;
  }

  const std::uint64_t now_us = g_hooks.now_us();
  // Once the channel is marked lost, nothing more is captured into it for this state.
  if (state->remote_media_open && !state->remote_media_lost) {
    // Any writer may be the one that finds the file cut short (the audio
    // export runs on a plugin thread), so ask before and after the frame's
    // own writes.
    if (!tessarin_n64_runtime_remote_media_lost()) {
      stream_capture(state, now_us);
    }
    if (tessarin_n64_runtime_remote_media_lost()) {
      state->remote_media_lost = true;
      std::fputs("N64 Runtime REMOTE MEDIA: remote media channel lost\n", stderr);
      std::fflush(stderr);
    }
  }
  end_of_run(state, frame_index, now_ms);
}

// Results pass through atomic exchanges that frame_callback consumes on a later frame.
void state_callback(void *, m64p_core_param parameter, int value) {
  frontend_state *state = g_frontend.load();
  const int kind = static_cast<int>(parameter);
  if (kind == core_param_screenshot_captured) {
    if (state != nullptr) {
      state->screenshot_result.exchange(value != 0 ? 1 : -1);
      // The smoke outcome is recorded only after end_of_run has asked for its screenshot.
      if (state->smoke_screenshot_requested) {
        state->smoke_screenshot_outcome.exchange(value != 0 ? 1 : -1);
      }
      if (state->remote_media_open) {
        tessarin_n64_runtime_remote_media_finish_screenshot(value != 0);
      }
    }
    return;
  }
  if (kind == M64CORE_EMU_STATE) {
    if (state != nullptr) {
      state->emulator_state.exchange(value);
    }
    // This is printed even without a state, so every emulator state change appears in the log.
    std::fprintf(stdout, "N64 Runtime STATE: emulator=%d\n", value);
    std::fflush(stdout);
  }
}
