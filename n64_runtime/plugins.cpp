/*
 * Drives the core's plugins from the run-mode options. plugins_fill sets the video, audio, input
 * and RSP slots. plugins_start loads and starts each slot that has a path, ports_configure writes
 * the input sections for ports 1 to 4 and the pak choice into the core's configuration, and
 * plugins_attach hands each slot's library to the core. Start and attach read what fill wrote, so
 * fill comes first. The started and attached flags let teardown undo only what happened.
 */
#include "n64_runtime/plugins.h"

#include <cstdio>
#include <cstring>

#include "n64_runtime/keymap.h"

namespace {

// Values written to each port's "plugin" key.
constexpr std::int32_t input_plugin_memory_pak = 2;
constexpr std::int32_t input_plugin_transfer_pak = 4;

// Opens the library, resolves PluginGetVersion, PluginStartup and PluginShutdown (plus ReadScreen2
// for video), checks the reported type, then starts the plugin with the core's handle. On failure
// the library is left as opened, and teardown later closes every slot's library.
bool load_plugin(frontend_state *state, plugin_slot *slot) {
  if (!tessarin_n64_runtime_dynlib_open(&slot->library, slot->path)) {
    std::fprintf(stderr, "N64 Runtime: failed to load %s plugin %s: %s\n", slot->kind, slot->path,
                 tessarin_n64_runtime_dynlib_error());
    return false;
  }
  ptr_PluginGetVersion get_version = nullptr;
  ptr_PluginStartup startup = nullptr;
  ptr_PluginShutdown shutdown = nullptr;
  if (!tessarin_n64_runtime_dynlib_symbol(&slot->library, "PluginGetVersion", &get_version, sizeof(get_version)) ||
      !tessarin_n64_runtime_dynlib_symbol(&slot->library, "PluginStartup", &startup, sizeof(startup)) ||
      !tessarin_n64_runtime_dynlib_symbol(&slot->library, "PluginShutdown", &shutdown, sizeof(shutdown))) {
    std::fprintf(stderr, "N64 Runtime: %s plugin is missing its public API\n", slot->kind);
    return false;
  }
  // Stored before the later checks; teardown calls it only once started is set.
  slot->shutdown = shutdown;
  // The video plugin must also export ReadScreen2, used for remote frame capture; without it the
  // load fails.
  if (slot->type == M64PLUGIN_GFX &&
      !tessarin_n64_runtime_dynlib_symbol(&slot->library, "ReadScreen2", &slot->read_screen,
                                          sizeof(slot->read_screen))) {
    std::fprintf(stderr, "N64 Runtime: video plugin cannot capture remote frames\n");
    return false;
  }

  m64p_plugin_type type = M64PLUGIN_NULL;
  int version = 0;
  const char *name = nullptr;
  // The reported type must match the slot, so an audio library passed as --video is refused.
  if (get_version(&type, &version, nullptr, &name, nullptr) != M64ERR_SUCCESS || type != slot->type) {
    std::fprintf(stderr, "N64 Runtime: incompatible %s plugin %s\n", slot->kind, slot->path);
    return false;
  }

  // The kind doubles as the plugin's debug context; the string is static.
  const m64p_error started = startup(static_cast<m64p_dynlib_handle>(state->core.lib.handle),
                                     const_cast<char *>(slot->kind), debug_callback);
  if (started != M64ERR_SUCCESS) {
    std::fprintf(stderr, "N64 Runtime: failed to start %s plugin: %s\n", slot->kind,
                 tessarin_n64_runtime_core_error_text(&state->core, started));
    return false;
  }
  slot->started = true;
  // The version packs major, minor and patch in bytes 2, 1 and 0. For example, 0x020509 prints as
  // 2.5.9.
  std::fprintf(stdout, "N64 Runtime: loaded %s plugin '%s' version %d.%d.%d from %s\n", slot->kind,
               name != nullptr ? name : "unknown", (version >> 16) & 0xFF, (version >> 8) & 0xFF, version & 0xFF,
               slot->path);
  return true;
}

// One "Input-SDL-Control%d" section: profile values, then the custom map.
bool configure_port(frontend_state *state, int port) {
  // Ports are 1 to 4, while the option arrays are indexed 0 to 3.
  const std::int32_t profile = state->options.controller_mode[port - 1];
  const char *spec = state->options.controller_map[port - 1];
  std::int32_t mode = profile;
  std::int32_t device = -1;
  // Without a map, mode holds the profile (2 auto, 1 keyboard) and device -1; only the keyboard
  // profile gets a name.
  const char *name = profile == tessarin_n64_runtime_controller_keyboard ? "Keyboard" : "";
  tessarin_n64_runtime_keymap map{};
  if (spec != nullptr) {
    if (!tessarin_n64_runtime_keymap_parse(spec, &map)) {
      std::fprintf(stderr, "N64 Runtime: invalid controller %d key map\n", port);
      return false;
    }
    // A custom map sets mode 0 and takes its device from the map; a negative device means the
    // keyboard.
    mode = 0;
    device = map.device;
    name = map.device < 0 ? "Keyboard" : "N64 Runtime Custom Controller";
  }

  char section_name[32];
  std::snprintf(section_name, sizeof(section_name), "Input-SDL-Control%d", port);
  m64p_handle section = nullptr;
  // An int carries the M64TYPE_BOOL value.
  const int plugged = 1;
  // The checks stop at the first failure, and one message names the port for any of them.
  if (state->core.config_open_section(section_name, &section) != M64ERR_SUCCESS ||
      !set_parameter(state, section, "mode", M64TYPE_INT, &mode) ||
      !set_parameter(state, section, "device", M64TYPE_INT, &device) ||
      !set_parameter(state, section, "name", M64TYPE_STRING, name) ||
      !set_parameter(state, section, "plugged", M64TYPE_BOOL, &plugged)) {
    std::fprintf(stderr, "N64 Runtime: failed to configure controller %d\n", port);
    return false;
  }

  // Only a custom map writes per-button strings and the two axis pairs; failures in this part
  // return without a message.
  if (spec != nullptr) {
    char mapping[128];
    for (int i = 0; i < tessarin_n64_runtime_mupen_button_count; ++i) {
      tessarin_n64_runtime_keymap_mupen_button(&map.bindings[i], mapping, sizeof(mapping));
      if (!set_parameter(state, section, tessarin_n64_runtime_mupen_button_names[i], M64TYPE_STRING, mapping)) {
        return false;
      }
    }
    // X pairs the left and right bindings, and Y pairs up and down.
    tessarin_n64_runtime_keymap_mupen_axis(&map.bindings[tessarin_n64_runtime_keymap_analog_left],
                                           &map.bindings[tessarin_n64_runtime_keymap_analog_right], mapping,
                                           sizeof(mapping));
    if (!set_parameter(state, section, "X Axis", M64TYPE_STRING, mapping)) {
      return false;
    }
    tessarin_n64_runtime_keymap_mupen_axis(&map.bindings[tessarin_n64_runtime_keymap_analog_up],
                                           &map.bindings[tessarin_n64_runtime_keymap_analog_down], mapping,
                                           sizeof(mapping));
    if (!set_parameter(state, section, "Y Axis", M64TYPE_STRING, mapping)) {
      return false;
    }
  }
  std::fprintf(stdout, "N64 Runtime: controller %d profile %s\n", port,
               spec != nullptr ? "CUSTOM"
               : profile == tessarin_n64_runtime_controller_keyboard ? "KEYBOARD"
                                                                      : "AUTO");
  return true;
}

}  // namespace

void tessarin_n64_runtime_plugins_fill(frontend_state *state) {
  const runtime_options &options = state->options;
  plugin_slot *slots = state->plugins;
  slots[plugin_slot_video] = plugin_slot{M64PLUGIN_GFX, "Video", options.video, {}, nullptr, nullptr, false, false};
  // Audio given as "dummy" leaves the slot's path null, so start skips loading it.
  const bool dummy_audio = options.audio != nullptr && std::strcmp(options.audio, "dummy") == 0;
  slots[plugin_slot_audio] =
      plugin_slot{M64PLUGIN_AUDIO, "Audio", dummy_audio ? nullptr : options.audio, {}, nullptr, nullptr, false, false};
  slots[plugin_slot_input] = plugin_slot{M64PLUGIN_INPUT, "Input", options.input, {}, nullptr, nullptr, false, false};
  slots[plugin_slot_rsp] = plugin_slot{M64PLUGIN_RSP, "RSP", options.rsp, {}, nullptr, nullptr, false, false};
}

int tessarin_n64_runtime_plugins_start(frontend_state *state) {
  for (plugin_slot &slot : state->plugins) {
    // Slots without a path are skipped. The first failed load returns 7 and leaves the later slots
    // untouched.
    if (slot.path != nullptr && !load_plugin(state, &slot)) {
      return 7;
    }
  }
  return 0;
}

int tessarin_n64_runtime_ports_configure(frontend_state *state) {
  m64p_handle runtime_section = nullptr;
  // Failing to open the section returns 8, the same code as every configuration failure below.
  if (state->core.config_open_section("TessarinRuntime", &runtime_section) != M64ERR_SUCCESS) {
    return 8;
  }
  // The four local ports are enabled only when no remote input file is given.
  const int local_four_ports = state->options.remote_input_file == nullptr ? 1 : 0;
  if (!set_parameter(state, runtime_section, "LocalFourPorts", M64TYPE_BOOL, &local_four_ports)) {
    return 8;
  }

  for (int port = 1; port <= 4; ++port) {
    // Ports are written in order, and the first failure stops the rest.
    if (!configure_port(state, port)) {
      return 8;
    }
  }

  // Without transfer storage, no "plugin" key is written for any port.
  if (state->options.transfer_storage == nullptr) {
    return 0;
  }
  for (int port = 1; port <= 4; ++port) {
    char section_name[32];
    std::snprintf(section_name, sizeof(section_name), "Input-SDL-Control%d", port);
    m64p_handle section = nullptr;
    // A port whose media session (indexed 0 to 3) reports ready gets the Transfer Pak; the others
    // get the Memory Pak.
    const std::int32_t pak =
        transfer_pak_media_session_ready(&state->media_session, static_cast<unsigned>(port - 1)) != 0
            ? input_plugin_transfer_pak
            : input_plugin_memory_pak;
    if (state->core.config_open_section(section_name, &section) != M64ERR_SUCCESS ||
        !set_parameter(state, section, "plugin", M64TYPE_INT, &pak)) {
      std::fprintf(stderr, "N64 Runtime: failed to enable Transfer Pak %d\n", port);
      return 8;
    }
  }
  return 0;
}

int tessarin_n64_runtime_plugins_attach(frontend_state *state) {
  // Attaches in slot order and stops at the first failure with 8. The attached flag lets teardown
  // detach only what the core accepted.
  for (plugin_slot &slot : state->plugins) {
    const m64p_error result = state->core.core_attach_plugin(static_cast<m64p_plugin_type>(slot.type),
                                                             static_cast<m64p_dynlib_handle>(slot.library.handle));
    if (result != M64ERR_SUCCESS) {
      std::fprintf(stderr, "N64 Runtime: failed to attach %s plugin: %s\n", slot.kind,
                   tessarin_n64_runtime_core_error_text(&state->core, result));
      return 8;
    }
    slot.attached = true;
  }
  return 0;
}

void tessarin_n64_runtime_plugins_teardown(frontend_state *state) {
  // Every detachment comes before the first shutdown.
  for (int i = plugin_slot_count - 1; i >= 0; --i) {
    plugin_slot &slot = state->plugins[i];
    if (slot.attached) {
      state->core.core_detach_plugin(static_cast<m64p_plugin_type>(slot.type));
      slot.attached = false;
    }
  }
  for (int i = plugin_slot_count - 1; i >= 0; --i) {
    plugin_slot &slot = state->plugins[i];
    // Only started plugins are shut down, but every slot's library is closed and its pointers
    // cleared, so a second teardown shuts nothing down again.
    if (slot.started && slot.shutdown != nullptr) {
      slot.shutdown();
    }
    slot.started = false;
    tessarin_n64_runtime_dynlib_close(&slot.library);
    slot.shutdown = nullptr;
    slot.read_screen = nullptr;
  }
}
