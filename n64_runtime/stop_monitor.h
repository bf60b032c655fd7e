// The two threads that run beside the emulation: the stop-request monitor
// (polls the client's stop file every 25 ms and issues STOP once the core
// runs) and the remote media pause guard (resumes a paused core and hands
// the heap's free pages back every 10 s of a long streamed session).
#pragma once

#include <atomic>
#include <cstdint>

#include "n64_runtime/session_state.h"

inline constexpr std::uint32_t stop_request_poll_ms = 25;
inline constexpr std::uint32_t remote_media_guard_poll_ms = 100;
inline constexpr std::uint32_t remote_media_heap_release_ms = 10000;

struct stop_request_monitor_context {
  frontend_state *session;
  std::atomic<std::int32_t> stop;        // set by the main thread
  std::atomic<std::int32_t> dispatched;  // set when the core accepted STOP
};

struct remote_media_guard_context {
  frontend_state *session;
  std::atomic<std::int32_t> stop;
};

// Thread bodies; both return 0 once their stop flag is set.
int stop_request_monitor_main(void *context);
int remote_media_guard_main(void *context);

// True when `bytes` is exactly the 9-byte request "S64STOP1\n".
bool tessarin_n64_runtime_stop_request_valid(const unsigned char *bytes, std::size_t count);

// The monitor's check of the file at `path` (UTF-8): true when it holds
// exactly the request. Read in one read that never blocks; a missing file,
// a folder or a FIFO is no request.
bool tessarin_n64_runtime_stop_request_present(const char *path);
