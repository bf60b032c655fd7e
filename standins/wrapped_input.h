// The entry points of a wrapped input plugin, for the input stand-in and the
// test plugins that wrap it in turn. Include after "m64p_plugin.h".
#pragma once

#include "m64p_plugin.h"
#include "standins/standin_support.h"

struct standin_wrapped_input {
  ptr_PluginStartup startup;
  ptr_PluginShutdown shutdown;
  ptr_PluginGetVersion get_version;
  ptr_ControllerCommand controller_command;
  ptr_GetKeys get_keys;
  ptr_InitiateControllers initiate_controllers;
  ptr_ReadController read_controller;
  ptr_RomClosed rom_closed;
  ptr_RomOpen rom_open;
  ptr_SDL_KeyDown key_down;
  ptr_SDL_KeyUp key_up;
  bool complete;  // every entry point was found
};

// Resolves every entry point from `handle` (null: none).
inline standin_wrapped_input standin_resolve_input(platform::dynlib_handle h) {
  standin_wrapped_input e{};
  e.complete = standin_resolve(h, "PluginStartup", &e.startup) && standin_resolve(h, "PluginShutdown", &e.shutdown) &&
               standin_resolve(h, "PluginGetVersion", &e.get_version) &&
               standin_resolve(h, "ControllerCommand", &e.controller_command) &&
               standin_resolve(h, "GetKeys", &e.get_keys) &&
               standin_resolve(h, "InitiateControllers", &e.initiate_controllers) &&
               standin_resolve(h, "ReadController", &e.read_controller) &&
               standin_resolve(h, "RomClosed", &e.rom_closed) && standin_resolve(h, "RomOpen", &e.rom_open) &&
               standin_resolve(h, "SDL_KeyDown", &e.key_down) && standin_resolve(h, "SDL_KeyUp", &e.key_up);
  return e;
}

// The wrapped plugin, loaded when constructed and unloaded with it: held in a
// function-local static, so it loads on first use and goes at unload.
struct standin_loaded_input {
  standin_wrapped_library library;
  standin_wrapped_input entry{};

  standin_loaded_input(const char *override_variable, const char *default_path)
      : library{"input", override_variable, default_path, nullptr, false} {
    entry = standin_resolve_input(standin_wrapped_open(&library));
  }
  ~standin_loaded_input() { standin_wrapped_close(&library); }
  standin_loaded_input(const standin_loaded_input &) = delete;
  standin_loaded_input &operator=(const standin_loaded_input &) = delete;
};
