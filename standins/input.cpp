// Input plugin stand-in: the Debian SDL input plugin with remote play.
// While the runtime reports remote input in force, controller 1 follows the
// client's 18-bit state and, when the core's local ports are off
// ("TessarinRuntime"/"LocalFourPorts" false), no local device drives any
// port. Keyboard mappings written as "scancode(...)" (SDL2 scancodes, as the
// product's plugin reads them) reach the wrapped plugin as the "key(...)"
// SDL 1.2 key symbols it reads. Changes of a controller's buttons and real
// moves of its stick are logged, not a stick's wobble. Otherwise every call
// reaches the wrapped plugin unchanged.
#define M64P_PLUGIN_PROTOTYPES 1

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "m64p_common.h"
#include "m64p_plugin.h"
#include "m64p_types.h"
#include "n64_runtime/keymap.h"
#include "n64_runtime/remote_input.h"
#include "standins/sdl1_keysym.h"
#include "standins/standin_support.h"
#include "standins/wrapped_input.h"

namespace {

using controller_state_fn = decltype(&tessarin_n64_runtime_remote_controller_state);

using wrapped_input = standin_wrapped_input;

// Loaded on first use, unloaded with this library.
const wrapped_input &wrapped() {
  static const standin_loaded_input loaded{"TESSARIN_STANDIN_INPUT_PLUGIN",
                                           TESSARIN_STANDIN_INPUT_DEFAULT};
  return loaded.entry;
}

// N64 controller word of a remote state: bit i of the state is input i of
// the key-map order; the stick inputs give full deflection (80, as the
// wrapped plugin gives for a key), opposite directions cancel.
std::uint32_t remote_buttons(std::uint64_t state) {
  // BUTTONS bit of each of the first 14 key-map inputs. The key map lists up
  // before down, the controller word down before up.
  static constexpr std::uint32_t button_bits[tessarin_n64_runtime_mupen_button_count] = {
      0x0001,  // D-pad right
      0x0002,  // D-pad left
      0x0008,  // D-pad up
      0x0004,  // D-pad down
      0x0010,  // Start
      0x0020,  // Z
      0x0040,  // B
      0x0080,  // A
      0x0100,  // C right
      0x0200,  // C left
      0x0800,  // C up
      0x0400,  // C down
      0x1000,  // R
      0x2000,  // L
  };
  std::uint32_t value = 0;
  for (int i = 0; i < tessarin_n64_runtime_mupen_button_count; ++i) {
    if ((state >> i & 1u) != 0) {
      value |= button_bits[i];
    }
  }
  const auto pressed = [state](int input) { return (state >> input & 1u) != 0; };
  const int x = (pressed(tessarin_n64_runtime_keymap_analog_right) ? 80 : 0) -
                (pressed(tessarin_n64_runtime_keymap_analog_left) ? 80 : 0);
  const int y = (pressed(tessarin_n64_runtime_keymap_analog_up) ? 80 : 0) -
                (pressed(tessarin_n64_runtime_keymap_analog_down) ? 80 : 0);
  // X_AXIS and Y_AXIS are the signed bytes 2 and 3 of the word.
  value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(x)) << 16;
  value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(y)) << 24;
  return value;
}

static_assert(sizeof(BUTTONS) == sizeof(std::uint32_t));

// Bound at PluginStartup; read from the emulation thread afterwards.
std::atomic<controller_state_fn> g_controller_state{nullptr};
standin_core_config g_config{};
// Until the runtime says otherwise, local devices drive their ports.
std::atomic<bool> g_local_four_ports{true};

// The debug callback and context the runtime gave PluginStartup, and the
// last remote state applied to controller 1, so each change is told once.
using debug_fn = void (*)(void *, int, const char *);
std::atomic<debug_fn> g_debug{nullptr};
std::atomic<void *> g_debug_context{nullptr};
std::atomic<std::uint64_t> g_last_applied{~0ull};
// The last state of each controller logged.
constexpr int control_count = 4;
std::atomic<std::uint32_t> g_last_keys[control_count] = {};

void report(int level, const char *line) {
  const debug_fn debug = g_debug.load(std::memory_order_acquire);
  if (debug != nullptr) {
    debug(g_debug_context.load(std::memory_order_acquire), level, line);
  }
}

void report_applied(std::uint64_t state) {
  if (g_last_applied.exchange(state, std::memory_order_relaxed) == state) return;
  char line[64];
  std::snprintf(line, sizeof(line), "remote state 0x%05llx applied to controller 1",
                static_cast<unsigned long long>(state));
  report(M64MSG_INFO, line);
}

// A game controller's stick held off centre reads a little differently on
// nearly every poll. A stick change is worth a line when an axis moved this
// far from the value last logged, or came back to the centre; a button
// change always is.
constexpr int stick_log_step = 16;

bool worth_logging(std::uint32_t logged, std::uint32_t now) {
  if ((logged & 0xFFFFu) != (now & 0xFFFFu)) return true;
  for (const int shift : {16, 24}) {
    const int was = static_cast<std::int8_t>(logged >> shift & 0xFFu);
    const int is = static_cast<std::int8_t>(now >> shift & 0xFFu);
    if (is != was && (is == 0 || std::abs(is - was) >= stick_log_step)) return true;
  }
  return false;
}

void report_keys(int control, const BUTTONS *keys) {
  if (control < 0 || control >= control_count ||
      !worth_logging(g_last_keys[control].load(std::memory_order_relaxed), keys->Value)) {
    return;
  }
  g_last_keys[control].store(keys->Value, std::memory_order_relaxed);
  char line[48];
  std::snprintf(line, sizeof(line), "controller %d keys 0x%08x", control + 1, static_cast<unsigned>(keys->Value));
  report(M64MSG_INFO, line);
}

void forget_keys() {
  for (std::atomic<std::uint32_t> &last : g_last_keys) {
    last.store(0, std::memory_order_relaxed);
  }
}

// Parameters per controller section looked at (the plugin has 18 mappings).
constexpr int section_parameters_max = 48;
// The mappings rewritten for the wrapped plugin while it reads its
// configuration, and the runtime's own texts to put back.
standin_setting_change g_mapping_entries[control_count * section_parameters_max];
standin_setting_changes g_mapping_changes{g_mapping_entries, control_count * section_parameters_max, 0};

// Rewrites every "scancode(...)" mapping of the four controller sections
// into the wrapped plugin's "key(...)" form.
void translate_mappings() {
  for (int port = 1; port <= control_count; ++port) {
    char section[32];
    std::snprintf(section, sizeof section, "Input-SDL-Control%d", port);
    standin_parameter_name names[section_parameters_max];
    const int count = standin_core_config_names(&g_config, section, M64TYPE_STRING, names, section_parameters_max);
    for (int i = 0; i < count; ++i) {
      char original[256];
      char written[256];
      // A text too long to read whole is left to the plugin as it is.
      if (!standin_core_config_string(&g_config, section, names[i].text, original,
                                      static_cast<int>(sizeof original)) ||
          std::strstr(original, "scancode(") == nullptr) {
        continue;
      }
      int unexpressible = 0;
      if (!standin_sdl1_mapping(original, written, sizeof written, &unexpressible)) continue;
      if (unexpressible != 0) {
        char line[192];
        std::snprintf(line, sizeof line,
                      "controller %d %.63s: scancode %d has no SDL 1.2 key symbol; the key does nothing", port,
                      names[i].text, unexpressible);
        report(M64MSG_WARNING, line);
      }
      standin_setting_set_for_call(&g_config, &g_mapping_changes, section, names[i].text, M64TYPE_STRING, written);
    }
  }
}

// 1 with the state when the runtime has remote input in force, else 0.
int remote_state(std::uint64_t *state) {
  *state = 0;
  controller_state_fn export_fn = g_controller_state.load(std::memory_order_acquire);
  return export_fn != nullptr && export_fn(state) == 1 ? 1 : 0;
}

void read_local_ports() {
  g_local_four_ports.store(standin_core_config_bool(&g_config, "TessarinRuntime", "LocalFourPorts", true),
                           std::memory_order_release);
}

}  // namespace

extern "C" {

EXPORT m64p_error CALL PluginStartup(m64p_dynlib_handle CoreLibHandle, void *Context,
                                     void (*DebugCallback)(void *, int, const char *)) {
  const wrapped_input &w = wrapped();
  if (!w.complete) {
    return M64ERR_INCOMPATIBLE;
  }
  const m64p_error result = w.startup(CoreLibHandle, Context, DebugCallback);
  if (result == M64ERR_SUCCESS) {
    standin_core_config_bind(CoreLibHandle, &g_config);
    g_debug_context.store(Context, std::memory_order_release);
    g_debug.store(DebugCallback, std::memory_order_release);
    g_controller_state.store(
        standin_runtime_export<controller_state_fn>("tessarin_n64_runtime_remote_controller_state"),
        std::memory_order_release);
  }
  return result;
}

EXPORT m64p_error CALL PluginShutdown(void) {
  const wrapped_input &w = wrapped();
  if (!w.complete) {
    return M64ERR_NOT_INIT;
  }
  g_controller_state.store(nullptr, std::memory_order_release);
  g_debug.store(nullptr, std::memory_order_release);
  g_last_applied.store(~0ull, std::memory_order_relaxed);
  forget_keys();
  g_config = standin_core_config{};
  g_local_four_ports.store(true, std::memory_order_release);
  return w.shutdown();
}

EXPORT m64p_error CALL PluginGetVersion(m64p_plugin_type *PluginType, int *PluginVersion, int *APIVersion,
                                        const char **PluginNamePtr, int *Capabilities) {
  const wrapped_input &w = wrapped();
  if (!w.complete) {
    return M64ERR_INCOMPATIBLE;
  }
  return w.get_version(PluginType, PluginVersion, APIVersion, PluginNamePtr, Capabilities);
}

EXPORT void CALL ControllerCommand(int Control, unsigned char *Command) {
  const wrapped_input &w = wrapped();
  if (w.complete) {
    w.controller_command(Control, Command);
  }
}

EXPORT void CALL GetKeys(int Control, BUTTONS *Keys) {
  const wrapped_input &w = wrapped();
  std::uint64_t state = 0;
  if (Keys == nullptr || remote_state(&state) == 0) {
    if (w.complete) {
      w.get_keys(Control, Keys);
    }
  } else if (Control == 0) {
    Keys->Value = remote_buttons(state);
    report_applied(state);
  } else if (g_local_four_ports.load(std::memory_order_acquire) && w.complete) {
    w.get_keys(Control, Keys);
  } else {
    Keys->Value = 0;
  }
  if (Keys != nullptr) {
    report_keys(Control, Keys);
  }
}

EXPORT void CALL InitiateControllers(CONTROL_INFO ControlInfo) {
  const wrapped_input &w = wrapped();
  if (!w.complete) {
    return;
  }
  // The runtime writes the controller sections after the plugins start;
  // they are settled by the time the core initialises the controllers.
  translate_mappings();
  w.initiate_controllers(ControlInfo);
  // The runtime's text is back wherever the plugin did not rewrite the
  // parameter itself.
  standin_setting_changes_undo(&g_config, &g_mapping_changes);
  forget_keys();
  read_local_ports();
  std::uint64_t state = 0;
  if (ControlInfo.Controls != nullptr && remote_state(&state) == 1) {
    // The client is controller 1 whatever local device the plugin found.
    ControlInfo.Controls[0].Present = 1;
  }
}

EXPORT void CALL ReadController(int Control, unsigned char *Command) {
  const wrapped_input &w = wrapped();
  if (w.complete) {
    w.read_controller(Control, Command);
  }
}

EXPORT void CALL RomClosed(void) {
  const wrapped_input &w = wrapped();
  if (w.complete) {
    w.rom_closed();
  }
}

EXPORT int CALL RomOpen(void) {
  const wrapped_input &w = wrapped();
  if (!w.complete) {
    return 0;
  }
  read_local_ports();
  return w.rom_open();
}

EXPORT void CALL SDL_KeyDown(int keymod, int keysym) {
  const wrapped_input &w = wrapped();
  if (w.complete) {
    w.key_down(keymod, keysym);
  }
}

EXPORT void CALL SDL_KeyUp(int keymod, int keysym) {
  const wrapped_input &w = wrapped();
  if (w.complete) {
    w.key_up(keymod, keysym);
  }
}

}  // extern "C"
