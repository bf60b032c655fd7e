// The Mupen64Plus core's entry points as the runtime resolves and checks them.
#pragma once

#include <cstdio>

#include "m64p_common.h"
#include "m64p_config.h"
#include "m64p_frontend.h"
#include "m64p_types.h"
#include "n64_runtime/dynlib.h"

// Front-end API version handed to CoreStartup.
inline constexpr int tessarin_n64_runtime_frontend_api_version = 0x20001;
// Major version (upper 16 bits) the core and its configuration API must have.
inline constexpr int tessarin_n64_runtime_core_api_major = 0x20000;

// Extension of the product's core build: hands the Transfer Pak memory
// block (an array of `count` slot records) to the core.
using ptr_TessarinSetTransferPakMemory = m64p_error (*)(int enable, void *slots, int count);

// The core library and its resolved entry points, in resolution order.
struct tessarin_n64_runtime_core {
  tessarin_n64_runtime_dynlib lib;
  ptr_PluginGetVersion plugin_get_version;
  ptr_CoreGetAPIVersions core_get_api_versions;
  ptr_CoreErrorMessage core_error_message;
  ptr_CoreStartup core_startup;
  ptr_CoreShutdown core_shutdown;
  ptr_CoreAttachPlugin core_attach_plugin;
  ptr_CoreDetachPlugin core_detach_plugin;
  ptr_CoreDoCommand core_do_command;
  ptr_ConfigOpenSection config_open_section;
  ptr_ConfigSetParameter config_set_parameter;
  ptr_ConfigSaveFile config_save_file;
  // What the core reported about itself once loaded.
  const char *name;  // "unknown" when the core gave none
  int version;
  int api_version;
  int config_api_version;
};

// Names of the required core symbols, in the order they are resolved.
inline constexpr const char *tessarin_n64_runtime_core_symbol_names[] = {
    "PluginGetVersion", "CoreGetAPIVersions", "CoreErrorMessage", "CoreStartup",
    "CoreShutdown",     "CoreAttachPlugin",   "CoreDetachPlugin", "CoreDoCommand",
    "ConfigOpenSection", "ConfigSetParameter", "ConfigSaveFile",
};

// Loads the core at `path`, resolves its symbols and checks that it is a
// core of API major version 2 with a configuration API of major version 2.
// Writes the failure to `err` and returns 2 on any fault (the library is
// then unloaded); 0 on success.
int tessarin_n64_runtime_core_load(tessarin_n64_runtime_core *core, const char *path, std::FILE *err);

// Writes "N64 Runtime: loaded core '%s' version %d.%d.%d from %s\n".
void tessarin_n64_runtime_core_report(const tessarin_n64_runtime_core *core, const char *path, std::FILE *out);

// Unloads the core library and clears every entry point.
void tessarin_n64_runtime_core_unload(tessarin_n64_runtime_core *core);

// The core's text for `error`, or "unknown Mupen64Plus error".
const char *tessarin_n64_runtime_core_error_text(const tessarin_n64_runtime_core *core, m64p_error error);

// Resolves the memory-mode extension; null when the core lacks it.
ptr_TessarinSetTransferPakMemory tessarin_n64_runtime_core_transfer_pak_entry(const tessarin_n64_runtime_core *core);
