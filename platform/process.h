// Child processes: start a program, wait for it, end it.
#pragma once

#include <cstdint>

namespace platform {

struct process_handle {
  std::intptr_t value = -1;  // pid, or a HANDLE; -1 when none
};

// Where the child's standard streams go; a null path inherits the parent's.
struct process_redirect {
  const char *stdin_path = nullptr;
  const char *stdout_path = nullptr;  // created or truncated
  const char *stderr_path = nullptr;  // created or truncated
};

struct process_exit {
  bool exited = false;  // false: ended by a signal (POSIX only)
  int code = -1;        // exit status when exited
  int signal = 0;       // the ending signal when not exited
};

// Starts `program` with the null-terminated `argv` (argv[0] included).
// `extra_env`, null-terminated "NAME=VALUE" entries or null, is laid over
// the inherited environment. Descriptors and handles marked inheritable are
// inherited. False when the child could not be started.
bool process_spawn(const char *program, const char *const *argv,
                   const process_redirect *redirect,
                   const char *const *extra_env, process_handle *out);

// As process_spawn, but the child does not outlive the calling process: on
// Linux it is killed (SIGKILL, its parent-death signal) when the calling
// thread ends, however the process ends (call it from the main thread, as the
// signal follows the thread that started the child); on Windows it runs in a
// job object that kills it once this process has gone. A child that must
// end cleanly is asked to first, as before; this is for a parent that dies. False with errno set when
// the child could not be started (a program that cannot be executed
// included).
bool process_spawn_tied(const char *program, const char *const *argv, const process_redirect *redirect,
                        const char *const *extra_env, process_handle *out);

// What the last failed process_spawn or process_spawn_tied of the calling
// thread ran into: the call that failed and the system's own error, in its
// words ("CreateProcessW: Windows error 193: %1 is not a valid Win32
// application.", "posix_spawn: No such file or directory"). Empty after a
// start that worked.
const char *process_spawn_error();

// Waits for the child to end and releases the handle.
bool process_wait(process_handle *child, process_exit *exit);

// Ends the child at once (SIGKILL / TerminateProcess); wait for it afterwards.
bool process_kill(const process_handle *child);

// Waits at most `timeout_ms` for the child. True when it ended (the handle
// is then released, as process_wait does); false while it still runs.
bool process_wait_for(process_handle *child, std::uint32_t timeout_ms, process_exit *exit);

// Asks the child to end (SIGTERM; on Windows, which has no such request,
// TerminateProcess with status 143).
bool process_terminate(const process_handle *child);

// The calling process's identifier.
unsigned long process_current_id();

}  // namespace platform

#include <cstddef>

namespace platform {

// Runs `program` (no search of PATH) with the null-terminated `argv` and
// waits for it, as _spawnv in wait mode does. False with errno set when it
// could not be started; otherwise its exit status goes to `status` (a child
// ended by signal N reports 128 + N).
bool process_run_wait(const char *program, const char *const *argv, long *status);

// The running program's own path (GetModuleFileNameA / /proc/self/exe) into
// `buffer`, terminated: the number of characters, `size` when it was cut,
// 0 on failure.
std::size_t process_module_path(char *buffer, std::size_t size);

}  // namespace platform

namespace platform {

// Ends the calling process at once, flushing nothing and running no handler
// (SIGKILL / TerminateProcess with status 137), as a crash would.
[[noreturn]] void process_terminate_now();

}  // namespace platform
