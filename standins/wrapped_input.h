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
