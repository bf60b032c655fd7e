/*
 * Runs one emulation session in three phases. start_up loads and configures the core, opens the
 * ROM, registers callbacks and starts the optional pause-guard and stop-request threads. execute
 * blocks in EXECUTE, then joins those threads and merges Transfer Pak saves. tear_down always runs
 * and uses the flags in the session record to undo only what start-up finished. The session record
 * and the record of start-up locals are heap-allocated in session_run and live until teardown
 * returns. The global session pointer is published only once configuration is complete, and each
 * step reports on standard error with its own nonzero exit code.
 */
#include "n64_runtime/session.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "n64_runtime/core_api.h"
#include "n64_runtime/frame_callback.h"
#include "n64_runtime/hotkeys.h"
#include "n64_runtime/plugins.h"
#include "n64_runtime/remote_input.h"
#include "n64_runtime/remote_media_ipc.h"
#include "n64_runtime/runtime_thread.h"
#include "n64_runtime/session_state.h"
#include "n64_runtime/stop_monitor.h"
#include "n64_runtime/storage.h"
#include "n64_runtime/transfer_sav_ipc.h"
#include "n64_runtime/window_scale.h"
#include "platform/display.h"
#include "platform/file.h"

// The loader is registered by passing its size as the command's integer argument, so its layout is
// pinned here at compile time.
static_assert(sizeof(m64p_media_loader) == 48);

namespace {

// Both capacities include the terminating null, so each option string must be at least one
// character shorter.
constexpr std::size_t save_dir_capacity = 1024;
constexpr std::size_t save_name_capacity = 256;

// Loader callbacks for the dd side: a region write is ignored and each dd media request gets null.
void ignore_dd_region(void *, std::uint8_t) {}
char *empty_dd_media(void *) { return nullptr; }

// Everything start-up owns besides the session record: it lives on the
// main thread's stack until teardown is over.
struct session_locals {
  char save_dir[save_dir_capacity];
  char save_name[save_name_capacity];
  // Registered with the core by address, so it is kept here rather than in start_up's stack frame,
  // which returns before EXECUTE.
  m64p_media_loader media_loader;
  stop_request_monitor_context monitor;
  remote_media_guard_context guard;
  tessarin_n64_runtime_thread monitor_thread;
  tessarin_n64_runtime_thread guard_thread;
  // Zeroed by value-initialisation in session_run, so stop_thread joins only threads that actually
  // started.
  bool monitor_running;
  bool guard_running;
};

const char *core_error(const frontend_state *state, m64p_error error) {
  return tessarin_n64_runtime_core_error_text(&state->core, error);
}

m64p_error do_command(const frontend_state *state, m64p_command command, int param_int, void *param_ptr) {
  return state->core.core_do_command(command, param_int, param_ptr);
}

// The "Core" and "Video-General" parameters of the session, in order.
int write_core_parameters(frontend_state *state, m64p_handle core_section, m64p_handle video_section,
                          const session_locals &locals) {
  const runtime_options &o = state->options;
  const int no = 0;
  const bool remote = o.remote_media_file != nullptr;
  // 0 when the options ask for the pure interpreter, 1 otherwise.
  const int emulator = o.pure_interpreter ? 0 : 1;
  // The core puts its window on the primary display, whose top left corner
  // is the desktop's origin.
  const platform::display_metrics display = platform::display_metrics_at(0, 0);
  int width = o.width;
  int height = o.height;
  // The requested size may be changed to fit the display; a changed size is announced, and it is
  // what the core receives.
  tessarin_n64_runtime_window_size_for_display(o.width, o.height, display, &width, &height);
  if (width != o.width || height != o.height) {
    std::fprintf(stdout, "N64 Runtime: video window %dx%d for a display at %d DPI\n", width, height, display.dpi);
  }
  // The && chain stops at the first rejected parameter, which set_parameter has already reported,
  // and the remaining parameters stay unwritten.
  const bool ok =
      set_parameter(state, core_section, "OnScreenDisplay", M64TYPE_BOOL, &no) &&
      set_parameter(state, core_section, "Tessarin Screenshot Mode", M64TYPE_STRING,
                    remote ? "n64_room" : "local_n64") &&
      set_parameter(state, core_section, "Tessarin Screenshot Role", M64TYPE_STRING, remote ? "host" : "local") &&
      set_parameter(state, core_section, "EnableDebugger", M64TYPE_BOOL, &no) &&
      set_parameter(state, core_section, "R4300Emulator", M64TYPE_INT, &emulator) &&
      set_parameter(state, core_section, "ScreenshotPath", M64TYPE_STRING, o.screenshot_dir) &&
      set_parameter(state, core_section, "SaveSRAMPath", M64TYPE_STRING, locals.save_dir) &&
      set_parameter(state, core_section, "SaveStatePath", M64TYPE_STRING, locals.save_dir) &&
      set_parameter(state, core_section, "SaveFilenameOverride", M64TYPE_STRING, locals.save_name) &&
      set_parameter(state, video_section, "Fullscreen", M64TYPE_BOOL, &no) &&
      set_parameter(state, video_section, "ScreenWidth", M64TYPE_INT, &width) &&
      set_parameter(state, video_section, "ScreenHeight", M64TYPE_INT, &height);
  return ok ? 0 : 4;
}

// The emulator hotkeys as the core's CoreEvents parameters.
int write_hotkeys(frontend_state *state) {
  const runtime_options &o = state->options;
  tessarin_n64_runtime_hotkeys hotkeys{};
  // Defaults apply when no map is given. A given map replaces them whole, and an invalid one ends
  // start-up with code 4.
  tessarin_n64_runtime_hotkeys_defaults(&hotkeys);
  if (o.hotkeys != nullptr) {
    tessarin_n64_runtime_hotkeys parsed{};
    if (!tessarin_n64_runtime_hotkeys_parse(o.hotkeys, &parsed)) {
      std::fprintf(stderr, "N64 Runtime: invalid emulator hotkey map\n");
      return 4;
    }
    hotkeys = parsed;
  }
  m64p_handle events = nullptr;
  if (state->core.config_open_section("CoreEvents", &events) != M64ERR_SUCCESS) {
    std::fprintf(stderr, "N64 Runtime: failed to open CoreEvents configuration\n");
    return 4;
  }
  for (int i = 0; i < tessarin_n64_runtime_hotkey_count; ++i) {
    const tessarin_n64_runtime_hotkey &hotkey = hotkeys.hotkeys[i];
    const char *core_name = tessarin_n64_runtime_hotkey_core_names[i];
    char name[64];
    const int kbd_mapping = 0;
    // Keyboard mappings are always written as 0. The scancode carries the key only for key
    // bindings and is 0 for every other kind.
    const int scancode = hotkey.kind == tessarin_n64_runtime_binding_key ? hotkey.code : 0;
    char joy_mapping[64];
    tessarin_n64_runtime_hotkey_joy_mapping(&hotkey, joy_mapping, sizeof(joy_mapping));
    // The client owns screenshots of a remote session.
    if (o.remote_media_file != nullptr && i == tessarin_n64_runtime_hotkey_screenshot) {
      joy_mapping[0] = '\0';
    }
    // name is rebuilt for each of the three parameters of every hotkey, prefixed Kbd Mapping, Kbd
    // Scancode and Joy Mapping in turn.
    std::snprintf(name, sizeof(name), "Kbd Mapping %s", core_name);
    if (!set_parameter(state, events, name, M64TYPE_INT, &kbd_mapping)) return 4;
    std::snprintf(name, sizeof(name), "Kbd Scancode %s", core_name);
    if (!set_parameter(state, events, name, M64TYPE_INT, &scancode)) return 4;
    std::snprintf(name, sizeof(name), "Joy Mapping %s", core_name);
    if (!set_parameter(state, events, name, M64TYPE_STRING, joy_mapping)) return 4;
  }
  std::fprintf(stdout, "N64 Runtime: emulator operation keys configured (%s by default)\n",
               o.hotkeys != nullptr ? "CUSTOM" : "UNDEFINED");
  return 0;
}

// Hands the received saves to the core, or stages the slot files.
int prepare_transfer_pak(frontend_state *state, bool memory_mode) {
  const runtime_options &o = state->options;
  // In memory mode the core reads the received slots through its Transfer Pak entry point. This
  // branch leaves media_session_active unset.
  if (memory_mode) {
    const ptr_TessarinSetTransferPakMemory entry = tessarin_n64_runtime_core_transfer_pak_entry(&state->core);
    if (entry == nullptr || entry(1, state->memory_session.slots, 2) != M64ERR_SUCCESS) {
      std::fprintf(stderr, "N64 Runtime: Transfer Pak memory backend unavailable\n");
      return 5;
    }
    std::fprintf(stdout, "N64 Runtime: Transfer Pak memory ready ports=2 no_save=1\n");
    return 0;
  }
  if (o.transfer_storage != nullptr) {
    if (transfer_pak_media_session_prepare_mask(&state->media_session, o.transfer_storage,
                                                static_cast<int>(o.transfer_pak_port_mask)) != 0) {
      std::fprintf(stderr, "N64 Runtime: failed to prepare Transfer Pak storage %s\n", o.transfer_storage);
      return 5;
    }
    // From here on, execute must finalize the staged files, and teardown discards them if it did
    // not.
    state->media_session_active = true;
  }
  return 0;
}

// Reads the ROM whole and opens it in the core.
int open_rom(frontend_state *state) {
  const char *path = state->options.rom;
  std::FILE *file = platform::file_open(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "N64 Runtime: failed to open ROM %s\n", path);
    return 5;
  }
  long size = -1;
  // The size comes from seeking to the end. A failed seek leaves -1, and both that and an empty
  // file fall under size < 1.
  if (std::fseek(file, 0, SEEK_END) == 0) {
    size = std::ftell(file);
  }
  if (size < 1 || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fprintf(stderr, "N64 Runtime: invalid ROM size for %s\n", path);
    std::fclose(file);
    return 5;
  }
  // The whole ROM is read into one buffer. A short read counts as a failure, and the file is
  // closed on every path.
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[static_cast<std::size_t>(size)]);
  if (buffer == nullptr || std::fread(buffer.get(), 1, static_cast<std::size_t>(size), file) !=
                               static_cast<std::size_t>(size)) {
    std::fprintf(stderr, "N64 Runtime: failed to read ROM %s\n", path);
    std::fclose(file);
    return 5;
  }
  // A failed close also ends start-up with code 5.
  if (std::fclose(file) != 0) {
    std::fprintf(stderr, "N64 Runtime: failed to close ROM %s\n", path);
    return 5;
  }
  const m64p_error opened = do_command(state, M64CMD_ROM_OPEN, static_cast<int>(size), buffer.get());
  // The buffer is freed as soon as ROM_OPEN returns, whatever its result.
  buffer.reset();
  if (opened != M64ERR_SUCCESS) {
    std::fprintf(stderr, "N64 Runtime: core rejected ROM: %s\n", core_error(state, opened));
    return 6;
  }
  // Set only on success, so teardown issues ROM_CLOSE only for a ROM the core accepted.
  state->rom_open = true;
  return 0;
}

// Stops and joins a background thread that start-up launched.
void stop_thread(tessarin_n64_runtime_thread *thread, std::atomic<std::int32_t> *stop, bool *running) {
  if (!*running) return;
  // The thread loops check this flag between sleeps, so the join can wait up to about one poll
  // period.
  stop->exchange(1);
  tessarin_n64_runtime_thread_join(thread, nullptr);
  *running = false;
}

// Everything before EXECUTE, in order. 0 when the ROM may execute.
int start_up(frontend_state *state, session_locals *locals) {
  runtime_options &o = state->options;
  tessarin_n64_runtime_plugins_fill(state);
  tessarin_n64_runtime_remote_input_configure(o.remote_input_file);

  // A transfer-sav descriptor of -1 means no memory mode; any other value selects it.
  const bool memory_mode = o.transfer_sav_fd != -1;
  if (memory_mode) {
    const int fd = o.transfer_sav_fd;
    o.transfer_sav_fd = -1;  // handed over: prepare closes it in every case
    if (transfer_pak_memory_prepare(&state->memory_session, &state->media_session, o.transfer_storage,
                                    o.transfer_sav_session, fd) != 0) {
      std::fprintf(stderr, "N64 Runtime: Transfer Pak memory IPC rejected\n");
      return 5;
    }
  }

  // SDL is initialised only when its joystick subsystem is not already up; an existing setup is
  // reused as it is.
  if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0 && SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "N64 Runtime: SDL input initialization failed: %s\n", SDL_GetError());
    return 14;
  }

  if (const int loaded = tessarin_n64_runtime_core_load(&state->core, o.core, stderr); loaded != 0) {
    return loaded;
  }
  tessarin_n64_runtime_core_report(&state->core, o.core, stdout);

  const m64p_error started =
      state->core.core_startup(tessarin_n64_runtime_frontend_api_version, o.config_dir, o.data_dir,
                               const_cast<char *>("Core"), debug_callback, nullptr, state_callback);
  if (started != M64ERR_SUCCESS) {
    std::fprintf(stderr, "N64 Runtime: failed to start core: %s\n", core_error(state, started));
    return 3;
  }
  // Recorded at once, so teardown saves the configuration and shuts the core down even when a
  // later step fails.
  state->core_started = true;

  m64p_handle core_section = nullptr;
  m64p_handle video_section = nullptr;
  if (state->core.config_open_section("Core", &core_section) != M64ERR_SUCCESS ||
      state->core.config_open_section("Video-General", &video_section) != M64ERR_SUCCESS) {
    std::fprintf(stderr, "N64 Runtime: failed to open core configuration sections\n");
    return 4;
  }

  const std::size_t dir_length = std::strlen(o.save_dir);
  const std::size_t name_length = std::strlen(o.save_name);
  // Both strings must hold at least one character and fit their buffers with the terminator. For
  // example, a 1024-character directory is refused.
  if (dir_length < 1 || dir_length >= save_dir_capacity || name_length < 1 || name_length >= save_name_capacity) {
    std::fprintf(stderr, "N64 Runtime: invalid session save path options\n");
    return 4;
  }
  // The +1 copies the terminating null along with the text.
  std::memcpy(locals->save_dir, o.save_dir, dir_length + 1);
  std::memcpy(locals->save_name, o.save_name, name_length + 1);
  if (transfer_pak_storage_ensure_directory(locals->save_dir) != 0) {
    std::fprintf(stderr, "N64 Runtime: failed to prepare session save directory\n");
    return 4;
  }

  if (o.pure_interpreter) {
    std::fprintf(stdout, "N64 Runtime: using Pure Interpreter for homebrew compatibility\n");
  }
  // Each step returns its own code, and start-up stops at the first failure, leaving teardown to
  // undo what came before.
  if (const int code = write_core_parameters(state, core_section, video_section, *locals); code != 0) return code;
  if (const int code = write_hotkeys(state); code != 0) return code;
  if (const int code = prepare_transfer_pak(state, memory_mode); code != 0) return code;
  if (const int code = open_rom(state); code != 0) return code;

  if (const int code = tessarin_n64_runtime_plugins_start(state); code != 0) return code;
  if (const int code = tessarin_n64_runtime_ports_configure(state); code != 0) return code;
  if (const int code = tessarin_n64_runtime_plugins_attach(state); code != 0) return code;

  if (do_command(state, M64CMD_SET_FRAME_CALLBACK, 0, reinterpret_cast<void *>(&frame_callback)) != M64ERR_SUCCESS) {
    std::fprintf(stderr, "N64 Runtime: failed to register frame callback\n");
    return 9;
  }
  // The media session is the loader's context. The ROM and RAM callbacks read from it, and the
  // three dd callbacks do nothing.
  locals->media_loader = m64p_media_loader{&state->media_session,
                                           transfer_pak_media_session_get_rom,
                                           transfer_pak_media_session_get_ram,
                                           ignore_dd_region,
                                           empty_dd_media,
                                           empty_dd_media};
  if (do_command(state, M64CMD_SET_MEDIA_LOADER, static_cast<int>(sizeof(m64p_media_loader)),
                 &locals->media_loader) != M64ERR_SUCCESS) {
    std::fprintf(stderr, "N64 Runtime: failed to register media loader\n");
    return 10;
  }

  if (o.remote_media_file != nullptr) {
    if (tessarin_n64_runtime_remote_media_open_writer(o.remote_media_file) != 0) {
      std::fprintf(stderr, "N64 Runtime: failed to open remote media IPC %s\n", o.remote_media_file);
      return 15;
    }
    state->remote_media_open = true;
    std::fprintf(stdout, "N64 Runtime: remote media IPC active at %s\n", o.remote_media_file);
  }

  // Published only after every registration has succeeded. The debug callback's cart check reads
  // the session through it, so every later failure return clears it again.
  g_frontend.exchange(state);
  std::fprintf(stdout, "N64 Runtime: executing ROM %s\n", o.rom);

  if (state->remote_media_open) {
    locals->guard.session = state;
    // The pause guard runs only for a remote-media session. If it fails to start, the published
    // session is withdrawn before returning.
    if (tessarin_n64_runtime_thread_start(&locals->guard_thread, remote_media_guard_main, &locals->guard) != 0) {
      std::fprintf(stderr, "N64 Runtime: could not start remote media pause guard\n");
      g_frontend.exchange(nullptr);
      return 16;
    }
    locals->guard_running = true;
  }
  if (o.stop_request_file != nullptr) {
    locals->monitor.session = state;
    if (tessarin_n64_runtime_thread_start(&locals->monitor_thread, stop_request_monitor_main, &locals->monitor) !=
        0) {
      std::fprintf(stderr, "N64 Runtime: could not start stop-request monitor\n");
      // The guard may already be running, so it is stopped and joined before the failure is
      // returned.
      stop_thread(&locals->guard_thread, &locals->guard.stop, &locals->guard_running);
      g_frontend.exchange(nullptr);
      return 17;
    }
    locals->monitor_running = true;
    std::fprintf(stdout, "N64 Runtime: stop-request monitor active at %s\n", o.stop_request_file);
    // Flushed so the notice appears before EXECUTE blocks this thread.
    std::fflush(stdout);
  }
  return 0;
}

// Runs the ROM, ends the threads, merges the saves and picks the exit code.
int execute(frontend_state *state, session_locals *locals) {
  // Blocks on this thread until emulation ends. Its result is checked only after the cleanup
  // below.
  const m64p_error executed = do_command(state, M64CMD_EXECUTE, 0, nullptr);

  if (locals->monitor_running) {
    stop_thread(&locals->monitor_thread, &locals->monitor.stop, &locals->monitor_running);
    // A STOP that the monitor dispatched counts as the run's requested stop for the exit-code
    // checks.
    if (locals->monitor.dispatched.load() != 0) {
      state->stop_dispatched = true;
    }
  }
  // This does nothing when the guard never started. g_frontend is cleared only after both threads
  // are joined.
  stop_thread(&locals->guard_thread, &locals->guard.stop, &locals->guard_running);
  g_frontend.exchange(nullptr);

  if (state->media_session_active) {
    // Saves are merged even when execution failed, and a merge failure (13) takes precedence over
    // an execution failure (11).
    if (transfer_pak_media_session_finalize(&state->media_session) != 0) {
      std::fprintf(stderr, "N64 Runtime: failed to merge Transfer Pak saves\n");
      return 13;
    }
    state->media_session_active = false;
  }

  if (executed != M64ERR_SUCCESS) {
    std::fprintf(stderr, "N64 Runtime: execution failed: %s\n", core_error(state, executed));
    return 11;
  }
  // A smoke run exists to leave its screenshot: the core saying it could not
  // write it is a failed run, not a complete one.
  if (!state->options.interactive && state->smoke_screenshot_requested && state->stop_dispatched &&
      state->smoke_screenshot_outcome.load() < 0) {
    std::fprintf(stderr, "N64 Runtime: smoke-run screenshot could not be saved\n");
    return 18;
  }
  if (state->options.interactive || (state->smoke_screenshot_requested && state->stop_dispatched)) {
    std::fprintf(stdout, "N64 Runtime: execution complete at frame %u\n", state->last_frame);
    return 0;
  }
  // A non-interactive run reaching here either had no smoke shot requested or never dispatched a
  // stop.
  std::fprintf(stderr, "N64 Runtime: frame-controlled smoke run did not complete\n");
  return 12;
}

// Undoes exactly what start-up completed, in reverse order.
void tear_down(frontend_state *state) {
  // A descriptor still set here was never handed to the memory prepare step, which closes the ones
  // it receives.
  if (state->options.transfer_sav_fd != -1) {
    transfer_sav_close(state->options.transfer_sav_fd);
    state->options.transfer_sav_fd = -1;
  }
  // Plugins go first, then the ROM, then the core, and each flag is reset as its step is undone.
  tessarin_n64_runtime_plugins_teardown(state);
  if (state->rom_open) {
    do_command(state, M64CMD_ROM_CLOSE, 0, nullptr);
    state->rom_open = false;
  }
  // Still active only when execute did not finalize, for example after a start-up failure or a
  // failed merge.
  if (state->media_session_active) {
    transfer_pak_media_session_discard(&state->media_session);
    state->media_session_active = false;
  }
  if (state->core_started) {
    state->core.config_save_file();
    state->core.core_shutdown();
    state->core_started = false;
  }
  tessarin_n64_runtime_core_unload(&state->core);
  // The core read the received saves in place: clear them only once it is gone.
  transfer_pak_memory_clear(&state->memory_session);
  if (state->remote_media_open) {
    tessarin_n64_runtime_remote_media_close();
    state->remote_media_open = false;
  }
  tessarin_n64_runtime_capture_buffers_free(state);
}

}  // namespace

int tessarin_n64_runtime_session_run(const runtime_options *options) {
  // Set before anything logs, so the debug callback filters verbose messages from the start.
  g_verbose_log_enabled = options->verbose_log;
  std::unique_ptr<frontend_state> state(new (std::nothrow) frontend_state);
  std::unique_ptr<session_locals> locals(new (std::nothrow) session_locals{});
  if (state == nullptr || locals == nullptr) {
    std::fprintf(stderr, "N64 Runtime: out of memory for the session\n");
    // start_up never ran, so the descriptor it would have taken over is closed here.
    if (options->transfer_sav_fd != -1) {
      transfer_sav_close(options->transfer_sav_fd);
    }
    return 1;
  }
  frontend_state_init(state.get(), options);

  // Teardown runs whatever start_up returned, and the exit code is that of the first failing
  // phase.
  int exit_code = start_up(state.get(), locals.get());
  if (exit_code == 0) {
    exit_code = execute(state.get(), locals.get());
  }
  tear_down(state.get());
  std::fflush(stdout);
  return exit_code;
}
