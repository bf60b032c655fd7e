#include "n64_runtime/stop_monitor.h"

#include <cstdio>
#include <cstring>

#include "m64p_types.h"
#include "n64_runtime/frame_callback.h"
#include "n64_runtime/runtime_thread.h"
#include "platform/clock.h"
#include "platform/heap.h"
#include "platform/shared_read.h"

namespace {

constexpr unsigned char stop_request_bytes[9] = {'S', '6', '4', 'S', 'T', 'O', 'P', '1', '\n'};

bool core_can_stop(std::int32_t state) { return state == M64EMU_RUNNING || state == M64EMU_PAUSED; }

bool issue(const frontend_state *session, m64p_command command) {
  return session->core.core_do_command != nullptr &&
         session->core.core_do_command(command, 0, nullptr) == M64ERR_SUCCESS;
}

void say(const char *line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

}  // namespace

bool tessarin_n64_runtime_stop_request_valid(const unsigned char *bytes, std::size_t count) {
  return bytes != nullptr && count == sizeof stop_request_bytes &&
         std::memcmp(bytes, stop_request_bytes, sizeof stop_request_bytes) == 0;
}

// The file must hold exactly the request: nothing shorter, nothing after it.
// Read through the platform's UTF-8 path call, never blocking: the session
// folder may have any name, and a FIFO or a folder planted at the path must
// not stall this thread (teardown joins it).
bool tessarin_n64_runtime_stop_request_present(const char *path) {
  if (path == nullptr || path[0] == '\0') {
    return false;
  }
  unsigned char bytes[sizeof stop_request_bytes + 1];
  std::size_t count = 0;
  return platform::shared_read(path, bytes, sizeof bytes, &count) &&
         tessarin_n64_runtime_stop_request_valid(bytes, count);
}

int stop_request_monitor_main(void *raw) {
  auto *context = static_cast<stop_request_monitor_context *>(raw);
  frontend_state *session = context->session;
  bool seen = false;
  std::uint64_t last_stop_ms = 0;
  while (context->stop.load() == 0) {
    bool act = seen;
    if (!seen && session != nullptr && tessarin_n64_runtime_stop_request_present(session->options.stop_request_file)) {
      say("N64 Runtime: session stop request received\n");
      act = true;
    }
    if (act) {
      seen = true;
      const std::int32_t state = session->emulator_state.load();
      if (context->dispatched.load() != 0) {
        // A STOP that arrives just as emulation starts can be accepted and
        // then lost; while the core keeps running, ask again now and then.
        const std::uint64_t now = platform::ticks_ms();
        if (core_can_stop(state) && now - last_stop_ms >= tessarin_n64_runtime_stop_reissue_ms) {
          issue(session, M64CMD_STOP);
          last_stop_ms = now;
        }
      } else if (core_can_stop(state)) {
        const std::int32_t previous = session->stop_claimed.exchange(1);
        if (previous != 1) {
          if (issue(session, M64CMD_STOP)) {
            last_stop_ms = platform::ticks_ms();
            context->dispatched.exchange(1);
            say("N64 Runtime: session stop dispatched to Core\n");
          } else {
            session->stop_claimed.exchange(previous);
          }
        }
      }
    }
    tessarin_n64_runtime_thread_sleep(stop_request_poll_ms);
  }
  return 0;
}

int remote_media_guard_main(void *raw) {
  auto *context = static_cast<remote_media_guard_context *>(raw);
  frontend_state *session = context->session;
  std::uint32_t since_release_ms = 0;
  while (context->stop.load() == 0) {
    if (session != nullptr && session->emulator_state.load() == M64EMU_PAUSED && issue(session, M64CMD_RESUME)) {
      say("N64 Runtime REMOTE MEDIA: paused core resumed\n");
    }
    // A software GL driver allocates and frees tens of MiB every frame;
    // glibc keeps the freed pages between live blocks resident, so over
    // hours the session's memory creeps up though nothing leaks. Giving them
    // back costs this thread a millisecond or two now and then.
    since_release_ms += remote_media_guard_poll_ms;
    if (since_release_ms >= remote_media_heap_release_ms) {
      since_release_ms = 0;
      platform::heap_release_free_pages();
    }
    tessarin_n64_runtime_thread_sleep(remote_media_guard_poll_ms);
  }
  return 0;
}
