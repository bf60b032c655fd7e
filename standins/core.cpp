// Core stand-in: the real Mupen64Plus core with what the product's own core
// build adds. Every entry point not defined here resolves to the real core
// through this library's handle: on Linux the Debian core is a dependency of
// this library; on Windows this library exports a small jump for each of
// those names (standins/core_forward_win64.cpp) into the real core, loaded
// by path (TESSARIN_STANDIN_REAL_CORE, else "mupen64plus.dll" by the
// standard search) on the first call of any entry point and freed at
// CoreShutdown. What it adds:
// - TessarinSetTransferPakMemory: Transfer Pak saves served from memory;
// - the screenshot outcome reported through the state callback with
//   parameter 12, which the Debian core never sends;
// - hotkeys read from "Kbd Scancode <name>" (SDL2 scancodes), given to the
//   Debian core for the run as the "Kbd Mapping <name>" key symbols it reads.
// Everything else, core-internal debug and state callbacks included,
// passes through unchanged.
#define M64P_CORE_PROTOTYPES 1

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "m64p_common.h"
#include "m64p_config.h"
#include "m64p_frontend.h"
#include "m64p_types.h"
#include "platform/dynlib.h"
#include "platform/environment.h"
#include "standins/core_forward.h"
#include "standins/core_hotkeys.h"
#include "standins/core_memory.h"
#include "standins/core_screenshot.h"
#include "standins/standin_support.h"

namespace {

// The state callback parameter by which a core reports a screenshot: 1
// saved, 0 failed (M64CORE_SCREENSHOT_CAPTURED of newer core headers).
constexpr int screenshot_captured = 12;

struct real_core {
  platform::dynlib_handle handle;
  ptr_CoreStartup startup;
  ptr_CoreShutdown shutdown;
  ptr_CoreDoCommand do_command;
  ptr_ConfigOpenSection open_section;
  ptr_ConfigGetParameter get_parameter;
  ptr_ConfigGetUserDataPath user_data_path;
  standin_core_config config;
  bool complete;
};

// The real core from first use to CoreShutdown (or a CoreStartup that
// failed). Never loaded or freed as this library itself loads or unloads:
// on Windows that runs inside DllMain, under the loader lock, where loading
// or freeing another library may deadlock.
std::mutex g_core_lock;
real_core g_core{};
bool g_core_tried = false;

void load_real_core(real_core *c) {
#ifdef _WIN32
  const char *named = platform::environment_get("TESSARIN_STANDIN_REAL_CORE");
  const std::string path = named != nullptr && named[0] != '\0' ? named : "mupen64plus.dll";
#else
  // Already loaded as this library's dependency; this only finds it, so
  // that its own definitions can be told from the ones here.
  const std::string path = TESSARIN_STANDIN_REAL_CORE;
#endif
  c->handle = platform::dynlib_open(path.c_str());
  c->complete = standin_resolve(c->handle, "CoreStartup", &c->startup) &&
                standin_resolve(c->handle, "CoreShutdown", &c->shutdown) &&
                standin_resolve(c->handle, "CoreDoCommand", &c->do_command) &&
                standin_resolve(c->handle, "ConfigOpenSection", &c->open_section) &&
                standin_resolve(c->handle, "ConfigGetParameter", &c->get_parameter) &&
                standin_resolve(c->handle, "ConfigGetUserDataPath", &c->user_data_path) &&
                standin_core_config_bind(c->handle, &c->config);
  if (!c->complete) {
    char reason[256];
    platform::dynlib_last_error(reason, sizeof reason);
    std::fprintf(stderr, "Tessarin core stand-in: cannot bind %s: %s\n", path.c_str(), reason);
    std::fflush(stderr);
  }
}

}  // namespace

platform::dynlib_handle standin_real_core_handle() {
  const std::lock_guard<std::mutex> hold(g_core_lock);
  if (!g_core_tried) {
    g_core_tried = true;
    load_real_core(&g_core);
  }
  return g_core.handle;
}

namespace {

const real_core &core() {
  standin_real_core_handle();
  return g_core;
}

// Frees the real core; a later call loads it again.
void release_core() {
  const std::lock_guard<std::mutex> hold(g_core_lock);
  standin_core_forwards_forget();
  platform::dynlib_close(g_core.handle);
  g_core = real_core{};
  g_core_tried = false;
}

// The front end's callbacks; the core gets the relays below instead.
std::atomic<ptr_DebugCallback> g_debug_callback{nullptr};
std::atomic<void *> g_debug_context{nullptr};
std::atomic<ptr_StateCallback> g_state_callback{nullptr};
std::atomic<void *> g_state_context{nullptr};
std::atomic<m64p_frame_callback> g_frame_callback{nullptr};
std::atomic<bool> g_frame_relay_installed{false};

// The media loader the core was given: the front end's, with the RAM
// callback wrapped. The core copies it, but it is kept for inspection.
m64p_media_loader g_media_loader{};
std::atomic<bool> g_media_loader_set{false};

void relay_debug(void *context, int level, const char *message) {
  ptr_DebugCallback callback = g_debug_callback.load(std::memory_order_acquire);
  if (callback != nullptr) {
    callback(context, level, message);
  }
  standin_screenshot_core_message(level, message);
}

// A message of the stand-in's own, as the core would send it.
void warn_front_end(const char *message) {
  ptr_DebugCallback callback = g_debug_callback.load(std::memory_order_acquire);
  if (callback != nullptr) {
    callback(g_debug_context.load(std::memory_order_acquire), M64MSG_WARNING, message);
  }
}

void relay_state(void *context, m64p_core_param param, int value) {
  if (static_cast<int>(param) == screenshot_captured) {
    standin_screenshot_core_reports();
  }
  ptr_StateCallback callback = g_state_callback.load(std::memory_order_acquire);
  if (callback != nullptr) {
    callback(context, param, value);
  }
}

void report_screenshot(standin_screenshot_outcome outcome) {
  if (outcome == standin_screenshot_outcome::none) {
    return;
  }
  ptr_StateCallback callback = g_state_callback.load(std::memory_order_acquire);
  if (callback != nullptr) {
    callback(g_state_context.load(std::memory_order_acquire), static_cast<m64p_core_param>(screenshot_captured),
             outcome == standin_screenshot_outcome::saved ? 1 : 0);
  }
}

void relay_frame(unsigned int frame) {
  // Settled before the front end's callback, so it sees the outcome on the
  // frame it arrives.
  report_screenshot(standin_screenshot_frame());
  m64p_frame_callback callback = g_frame_callback.load(std::memory_order_acquire);
  if (callback != nullptr) {
    callback(frame);
  }
}

m64p_error install_frame_relay(const real_core &c) {
  const m64p_error result = c.do_command(M64CMD_SET_FRAME_CALLBACK, 0, reinterpret_cast<void *>(&relay_frame));
  if (result == M64ERR_SUCCESS) {
    g_frame_relay_installed.store(true, std::memory_order_release);
  }
  return result;
}

// Where the core writes screenshots: "Core"/"ScreenshotPath", else
// "screenshot" in the user data folder (whose path ends in a separator).
std::string screenshot_folder(const real_core &c) {
  char configured[1024] = {};
  m64p_handle section = nullptr;
  if (c.open_section("Core", &section) == M64ERR_SUCCESS &&
      c.get_parameter(section, "ScreenshotPath", M64TYPE_STRING, configured, static_cast<int>(sizeof configured)) ==
          M64ERR_SUCCESS &&
      configured[0] != '\0') {
    return configured;
  }
  const char *data = c.user_data_path();
  return std::string(data != nullptr ? data : "") + "screenshot";
}

m64p_error take_screenshot(const real_core &c, m64p_command command, int param_int, void *param_ptr) {
  if (standin_screenshot_core_reported()) {
    return c.do_command(command, param_int, param_ptr);
  }
  standin_screenshot_snapshot snapshot = standin_screenshot_prepare(screenshot_folder(c));
  const m64p_error result = c.do_command(command, param_int, param_ptr);
  if (result == M64ERR_SUCCESS) {
    // Frames are what settles the request; a front end without a frame
    // callback still needs them.
    if (!g_frame_relay_installed.load(std::memory_order_acquire)) {
      install_frame_relay(c);
    }
    standin_screenshot_arm(std::move(snapshot));
  }
  return result;
}

// The run with the front end's hotkeys in the form the Debian core reads;
// afterwards the configuration holds the front end's values again (but for
// a value changed during the run, which stays), so the file the core saves
// at shutdown is what the front end wrote.
m64p_error execute(const real_core &c, m64p_command command, int param_int, void *param_ptr) {
  static standin_setting_change entries[standin_core_hotkeys_max];
  standin_setting_changes changes{entries, standin_core_hotkeys_max, 0};
  standin_core_hotkeys_apply(&c.config, &changes, warn_front_end);
  const m64p_error result = c.do_command(command, param_int, param_ptr);
  standin_setting_changes_undo(&c.config, &changes);
  // A shot taken on the last frames had no later frame to be seen on.
  report_screenshot(standin_screenshot_settle());
  return result;
}

m64p_error set_media_loader(const real_core &c, m64p_command command, int param_int, void *param_ptr) {
  if (param_int != static_cast<int>(sizeof(m64p_media_loader)) || param_ptr == nullptr) {
    return c.do_command(command, param_int, param_ptr);  // the core refuses it
  }
  m64p_media_loader loader = *static_cast<const m64p_media_loader *>(param_ptr);
  standin_memory_set_runtime_ram(loader.get_gb_cart_ram);
  loader.get_gb_cart_ram = standin_memory_gb_cart_ram;
  g_media_loader = loader;
  g_media_loader_set.store(true, std::memory_order_release);
  return c.do_command(command, param_int, &g_media_loader);
}

}  // namespace

extern "C" {

EXPORT m64p_error CALL CoreStartup(int APIVersion, const char *ConfigPath, const char *DataPath, void *DebugContext,
                                   void (*DebugCallback)(void *, int, const char *), void *StateContext,
                                   void (*StateCallback)(void *, m64p_core_param, int)) {
  const real_core &c = core();
  if (!c.complete) {
    release_core();
    return M64ERR_INCOMPATIBLE;
  }
  standin_screenshot_reset();
  g_debug_callback.store(DebugCallback, std::memory_order_release);
  g_debug_context.store(DebugContext, std::memory_order_release);
  g_state_callback.store(StateCallback, std::memory_order_release);
  g_state_context.store(StateContext, std::memory_order_release);
  const m64p_error result =
      c.startup(APIVersion, ConfigPath, DataPath, DebugContext, relay_debug, StateContext, relay_state);
  if (result != M64ERR_SUCCESS) {
    g_debug_callback.store(nullptr, std::memory_order_release);
    g_state_callback.store(nullptr, std::memory_order_release);
    g_state_context.store(nullptr, std::memory_order_release);
    release_core();
  }
  return result;
}

EXPORT m64p_error CALL CoreShutdown(void) {
  const real_core &c = core();
  if (!c.complete) {
    return M64ERR_NOT_INIT;
  }
  const m64p_error result = c.shutdown();
  // The saves held for the run go with the core.
  standin_memory_clear();
  standin_memory_set_runtime_ram(nullptr);
  standin_screenshot_reset();
  g_frame_callback.store(nullptr, std::memory_order_release);
  g_frame_relay_installed.store(false, std::memory_order_release);
  g_debug_callback.store(nullptr, std::memory_order_release);
  g_state_callback.store(nullptr, std::memory_order_release);
  g_state_context.store(nullptr, std::memory_order_release);
  release_core();
  return result;
}

EXPORT m64p_error CALL CoreDoCommand(m64p_command Command, int ParamInt, void *ParamPtr) {
  const real_core &c = core();
  if (!c.complete) {
    return M64ERR_NOT_INIT;
  }
  switch (Command) {
    case M64CMD_SET_FRAME_CALLBACK:
      g_frame_callback.store(reinterpret_cast<m64p_frame_callback>(ParamPtr), std::memory_order_release);
      return install_frame_relay(c);
    case M64CMD_TAKE_NEXT_SCREENSHOT:
      return take_screenshot(c, Command, ParamInt, ParamPtr);
    case M64CMD_SET_MEDIA_LOADER:
      return set_media_loader(c, Command, ParamInt, ParamPtr);
    case M64CMD_EXECUTE:
      return execute(c, Command, ParamInt, ParamPtr);
    default:
      return c.do_command(Command, ParamInt, ParamPtr);
  }
}

// The product core's extension: the Transfer Pak memory block.
EXPORT m64p_error CALL TessarinSetTransferPakMemory(int enable, void *slots, int count) {
  return standin_memory_set(enable, slots, count);
}

// For tests: the media loader this library handed to the core, or null
// before one was set.
EXPORT const m64p_media_loader *CALL tessarin_standin_core_media_loader() {
  return g_media_loader_set.load(std::memory_order_acquire) ? &g_media_loader : nullptr;
}

}  // extern "C"
