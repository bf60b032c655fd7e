// An input plugin for measurements: the input stand-in, and each time the
// core asks for controller 1 (the moment the stand-in reads the remote state
// through the runtime), the age of the controller-state record in
// TESSARIN_INPUT_AGE_STATE is noted: now minus its time stamp, in
// milliseconds. Each age goes to TESSARIN_INPUT_AGE_LOG as it is taken, one
// a line with the monotonic milliseconds of the reading after it, so hours
// of play cost no memory. TESSARIN_INPUT_AGE_WRAPPED overrides the stand-in's
// path.
#define M64P_PLUGIN_PROTOTYPES 1

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "m64p_common.h"
#include "m64p_plugin.h"
#include "m64p_types.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/wall_clock.h"
#include "standins/standin_support.h"
#include "standins/wrapped_input.h"

namespace {

using wrapped_input = standin_wrapped_input;

const wrapped_input &wrapped() {
  static const standin_loaded_input loaded{"TESSARIN_INPUT_AGE_WRAPPED", TESSARIN_STANDIN_INPUT_PATH};
  return loaded.entry;
}

// Touched only from the emulation thread (GetKeys) and at shutdown.
std::FILE *g_log = nullptr;
bool g_log_tried = false;

void note_age() {
  const char *path = std::getenv("TESSARIN_INPUT_AGE_STATE");
  if (path == nullptr) return;
  std::FILE *file = platform::file_open(path, "rb");
  if (file == nullptr) return;
  unsigned char record[28];
  const bool whole = std::fread(record, 1, sizeof(record), file) == sizeof(record);
  std::fclose(file);
  std::uint64_t now = 0;
  if (!whole || !platform::utc_now_ms(&now)) return;
  std::uint64_t stamp = 0;
  for (int i = 12; i < 20; ++i) stamp = stamp << 8 | record[i];
  if (!g_log_tried) {
    g_log_tried = true;
    if (const char *log_path = std::getenv("TESSARIN_INPUT_AGE_LOG")) g_log = platform::file_open(log_path, "w");
  }
  if (g_log != nullptr) {
    std::fprintf(g_log, "%lld %llu\n", static_cast<long long>(now - stamp),
                 static_cast<unsigned long long>(platform::ticks_ms()));
  }
}

void close_log() {
  if (g_log != nullptr) std::fclose(g_log);
  g_log = nullptr;
  g_log_tried = false;
}

}  // namespace

extern "C" {

EXPORT m64p_error CALL PluginStartup(m64p_dynlib_handle core, void *context, void (*debug)(void *, int, const char *)) {
  const wrapped_input &w = wrapped();
  return w.complete ? w.startup(core, context, debug) : M64ERR_INCOMPATIBLE;
}

EXPORT m64p_error CALL PluginShutdown(void) {
  close_log();
  const wrapped_input &w = wrapped();
  return w.complete ? w.shutdown() : M64ERR_NOT_INIT;
}

EXPORT m64p_error CALL PluginGetVersion(m64p_plugin_type *type, int *version, int *api, const char **name,
                                        int *capabilities) {
  const wrapped_input &w = wrapped();
  return w.complete ? w.get_version(type, version, api, name, capabilities) : M64ERR_INCOMPATIBLE;
}

EXPORT void CALL ControllerCommand(int control, unsigned char *command) {
  if (wrapped().complete) wrapped().controller_command(control, command);
}

EXPORT void CALL GetKeys(int control, BUTTONS *keys) {
  if (!wrapped().complete) return;
  wrapped().get_keys(control, keys);
  if (control == 0) note_age();
}

EXPORT void CALL InitiateControllers(CONTROL_INFO info) {
  if (wrapped().complete) wrapped().initiate_controllers(info);
}

EXPORT void CALL ReadController(int control, unsigned char *command) {
  if (wrapped().complete) wrapped().read_controller(control, command);
}

EXPORT void CALL RomClosed(void) {
  if (wrapped().complete) wrapped().rom_closed();
}

EXPORT int CALL RomOpen(void) { return wrapped().complete ? wrapped().rom_open() : 0; }

EXPORT void CALL SDL_KeyDown(int keymod, int keysym) {
  if (wrapped().complete) wrapped().key_down(keymod, keysym);
}

EXPORT void CALL SDL_KeyUp(int keymod, int keysym) {
  if (wrapped().complete) wrapped().key_up(keymod, keysym);
}

}  // extern "C"
