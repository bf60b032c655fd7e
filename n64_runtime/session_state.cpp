/*
 * Holds the global pointer to the executing session and the helpers every session step shares:
 * record initialisation, a checked ConfigSetParameter wrapper and the debug callback. The callback
 * prints each message. For Core messages only, it also passes the text to a parser that warns once
 * per controller when a Game Boy cart was staged but the core plugged nothing in.
 */
#include "n64_runtime/session_state.h"

#include <cstdio>
#include <cstring>
#include <new>

std::atomic<frontend_state *> g_frontend{nullptr};

void frontend_state_init(frontend_state *state, const runtime_options *options) {
  // The record holds atomics: clear the bytes, then construct them in place.
  std::memset(static_cast<void *>(state), 0, sizeof(*state));
  new (&state->screenshot_result) std::atomic<std::int32_t>(0);
  new (&state->smoke_screenshot_outcome) std::atomic<std::int32_t>(0);
  new (&state->emulator_state) std::atomic<std::int32_t>(M64EMU_STOPPED);
  new (&state->stop_claimed) std::atomic<std::int32_t>(0);
  // This is a struct copy, so any strings the options point to are shared with the caller and must
  // outlive the session.
  state->options = *options;
}

bool set_parameter(const frontend_state *state, m64p_handle section, const char *name, m64p_type type,
                   const void *value) {
  const m64p_error result = state->core.config_set_parameter(section, name, type, value);
  if (result != M64ERR_SUCCESS) {
    std::fprintf(stderr, "N64 Runtime: failed to set %s: %s\n", name,
                 tessarin_n64_runtime_core_error_text(&state->core, result));
    return false;
  }
  return true;
}

namespace {

// The core names each controller's pak as the ROM starts. A stock core
// offers the Transfer Pak only to ROMs its database lists, and the cart of a
// controller left with nothing would otherwise silently never arrive.
void note_core_message(const char *message) {
  unsigned controller = 0;
  int end = 0;
  // %n is set only if the whole literal tail matched, and the null check at end rejects trailing
  // text. For example, "Game controller 2 (Gamepad) has nothing plugged in" gives controller 2,
  // which is printed below as 3.
  if (std::sscanf(message, "Game controller %u (%*[^)]) has nothing plugged in%n", &controller, &end) != 1 ||
      end == 0 || message[end] != '\0' || controller >= 4) {
    return;
  }
  // Null outside execution, so messages before the session is published or after execution ends
  // are ignored.
  frontend_state *state = g_frontend.load(std::memory_order_acquire);
  if (state == nullptr || state->options.transfer_storage == nullptr ||
      !transfer_pak_media_session_ready(&state->media_session, controller) ||
      state->cart_unplugged_told[controller]) {
    return;
  }
  state->cart_unplugged_told[controller] = true;
  std::fprintf(stderr,
               "N64 Runtime: controller %u was given a Game Boy cart, but the core plugged nothing into it: the cart "
               "does not reach the game (the core offers the Transfer Pak only to ROMs its database lists)\n",
               controller + 1);
  std::fflush(stderr);
}

}  // namespace

void debug_callback(void *context, int level, const char *message) {
  if (level == M64MSG_VERBOSE && !g_verbose_log_enabled) {
    return;
  }
  const char *label = "INFO";
  switch (level) {
    case M64MSG_ERROR:
      label = "ERROR";
      break;
    case M64MSG_WARNING:
      label = "WARNING";
      break;
    case M64MSG_STATUS:
      label = "STATUS";
      break;
    case M64MSG_VERBOSE:
      label = "VERBOSE";
      break;
    default:
      break;
  }
  // The context is the C string each registration passed, such as Core for the core itself; a null
  // context falls back to a generic source name.
  const char *where = context != nullptr ? static_cast<const char *>(context) : "Mupen64Plus";
  std::fprintf(stdout, "%s %s: %s\n", where, label, message != nullptr ? message : "");
  std::fflush(stdout);
  if (message != nullptr && std::strcmp(where, "Core") == 0) {
    note_core_message(message);
  }
}
