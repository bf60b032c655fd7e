// What the plugin stand-ins share: loading the Debian plugin they wrap,
// reading the core's configuration through the handle given to
// PluginStartup, and finding the runtime's exports.
#pragma once

#include "m64p_config.h"
#include "m64p_types.h"
#include "platform/dynlib.h"

// The plugins the stand-ins wrap unless told otherwise: Debian's on Linux;
// on Windows the names Mupen64Plus for Windows gives them, found by the
// standard search (the tests and scripts name the full path).
#ifdef _WIN32
#define TESSARIN_STANDIN_INPUT_DEFAULT "mupen64plus-input-sdl.dll"
#define TESSARIN_STANDIN_AUDIO_DEFAULT "mupen64plus-audio-sdl.dll"
#else
#define TESSARIN_STANDIN_INPUT_DEFAULT "/usr/lib/x86_64-linux-gnu/mupen64plus/mupen64plus-input-sdl.so"
#define TESSARIN_STANDIN_AUDIO_DEFAULT "/usr/lib/x86_64-linux-gnu/mupen64plus/mupen64plus-audio-sdl.so"
#endif

// The library a stand-in wraps: the path in environment variable
// `override_variable` when set and not empty, else `default_path`. Loaded
// once on first use and kept until the stand-in itself is unloaded; null
// when it cannot be loaded (reported once on standard error, naming `kind`).
struct standin_wrapped_library {
  const char *kind;
  const char *override_variable;
  const char *default_path;
  platform::dynlib_handle handle;
  bool tried;
};

platform::dynlib_handle standin_wrapped_open(standin_wrapped_library *library);

// Closes the wrapped library if it was loaded.
void standin_wrapped_close(standin_wrapped_library *library);

// Resolves `name` in `handle` into the function pointer `out`; false (and
// null) when missing.
template <typename Function>
bool standin_resolve(platform::dynlib_handle handle, const char *name, Function *out) {
  *out = handle != nullptr ? reinterpret_cast<Function>(platform::dynlib_symbol(handle, name)) : nullptr;
  return *out != nullptr;
}

// The core's configuration functions, taken from the core handle that the
// front end passes to PluginStartup (or from the core itself).
struct standin_core_config {
  ptr_ConfigOpenSection open_section;
  ptr_ConfigGetParameter get_parameter;
  ptr_ConfigSetParameter set_parameter;
  ptr_ConfigListParameters list_parameters;
};

// False when the handle lacks any of them (the record is then empty).
bool standin_core_config_bind(void *core_handle, standin_core_config *out);

// A bool or int parameter (stored values of another type are converted by
// the core), or `fallback` when the core is not bound, the section cannot be
// opened or the parameter is missing.
bool standin_core_config_bool(const standin_core_config *config, const char *section, const char *name,
                              bool fallback);
int standin_core_config_int(const standin_core_config *config, const char *section, const char *name,
                            int fallback);

// A string parameter into `buf` (`size` bytes); false when it cannot be read
// whole (the core cuts a string to fit without saying so).
bool standin_core_config_string(const standin_core_config *config, const char *section, const char *name, char *buf,
                                int size);

// Sets one parameter of `type` (`value` points to an int or a string); false
// on any failure.
bool standin_core_config_set(const standin_core_config *config, const char *section, const char *name,
                             m64p_type type, const void *value);

// A parameter name as the core lists it.
struct standin_parameter_name {
  char text[64];
};

// The names of the parameters of `type` in `section`, at most `max` of them
// (longer names are left out); how many were written, 0 when the section
// cannot be listed.
int standin_core_config_names(const standin_core_config *config, const char *section, m64p_type type,
                              standin_parameter_name *names, int max);

// A parameter changed for the length of one call into the wrapped library,
// and what it held before.
struct standin_setting_change {
  char section[32];
  standin_parameter_name name;
  m64p_type type;  // M64TYPE_INT or M64TYPE_STRING
  int int_before;
  int int_set;
  char text_before[256];
  char text_set[256];
};

// The changes made for one call, in the order made; `entries` holds
// `capacity` of them.
struct standin_setting_changes {
  standin_setting_change *entries;
  int capacity;
  int count;
};

// Sets `name` in `section` to `value` (an int or a string, as `type` says)
// and notes what it held. False, with nothing changed, when its value cannot
// be read whole (missing, of another type, a string longer than a note
// holds), the new value does not fit a note, the notes are full or the core
// refuses the value.
bool standin_setting_set_for_call(const standin_core_config *config, standin_setting_changes *changes, const char *section,
                            const char *name, m64p_type type, const void *value);

// Puts back, last change first, every parameter that still holds what was
// set; one the call set to something else itself keeps it. Empties
// `changes`.
void standin_setting_changes_undo(const standin_core_config *config, standin_setting_changes *changes);

// A function the runtime's executable exports by name, looked up in the
// main program; null when the program does not export it.
template <typename Function>
Function standin_runtime_export(const char *name) {
  return reinterpret_cast<Function>(platform::dynlib_main_program_symbol(name));
}
