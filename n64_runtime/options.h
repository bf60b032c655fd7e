// Run-mode command line of the N64 runtime.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

// The accepted run-mode command line. Strings are borrowed from argv; null
// means absent.
struct runtime_options {
  const char *rom;
  const char *core;
  const char *config_dir;
  const char *data_dir;
  const char *screenshot_dir;
  const char *save_dir;
  const char *save_name;
  const char *transfer_sav_session;
  std::int32_t transfer_sav_fd;
  const char *video;
  const char *audio;
  const char *input;
  const char *rsp;
  const char *transfer_storage;
  const char *remote_input_file;
  const char *remote_media_file;
  const char *stop_request_file;
  bool interactive;
  bool pure_interpreter;
  bool verbose_log;
  std::int32_t controller_mode[4];  // 2 = auto, 1 = keyboard
  const char *controller_map[4];
  const char *hotkeys;
  std::uint32_t transfer_pak_port_mask;  // bit i selects port i+1
  std::uint32_t frame;
  std::int32_t width;
  std::int32_t height;
};

inline constexpr std::int32_t tessarin_n64_runtime_controller_auto = 2;
inline constexpr std::int32_t tessarin_n64_runtime_controller_keyboard = 1;

enum class options_outcome {
  accepted,     // continue with the session
  help,         // usage printed on request: exit 0
  usage_error,  // usage printed after a fault: exit 1
};

// Set by the stop-signal handler, read on every frame. Lock-free, so the
// handler's store is async-signal-safe; on Windows the handler runs on a
// thread of its own.
extern std::atomic<int> g_stop_requested;
static_assert(std::atomic<int>::is_always_lock_free);

// Whether verbose core and plugin messages are printed; written once before
// the first core call.
extern bool g_verbose_log_enabled;

// strtoul in base 10 with the C library's semantics (leading white space and
// a sign accepted, negatives wrap modulo 2^32); rejects an out-of-range
// value, no digits, trailing characters and 0. `*out` is untouched on false.
bool parse_unsigned(const char *text, std::uint32_t *out);

void runtime_options_defaults(runtime_options *options);

// Parses argv[1..argc-1] into `options` (defaults first), writing the usage
// text and the messages of a rejected line to `err`.
options_outcome tessarin_n64_runtime_parse_options(int argc, char **argv, runtime_options *options,
                                                   std::FILE *err);

// Writes the usage text for `program` to `err`.
void tessarin_n64_runtime_print_usage(std::FILE *err, const char *program);

// Installs stop_signal_handler for SIGINT and SIGTERM; false when either
// installation fails.
bool tessarin_n64_runtime_install_stop_signal_handlers();

void stop_signal_handler(int signal_number);
