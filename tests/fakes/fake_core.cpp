// A stand-in Mupen64Plus core for the failure paths the real core cannot
// show. Each variant is this file built with different definitions.
#define M64P_CORE_PROTOTYPES 1
#include "m64p_common.h"
#include "m64p_config.h"
#include "m64p_frontend.h"
#include "m64p_types.h"

#ifndef FAKE_CORE_TYPE
// Each default below gives way to a build-time definition, so one source yields variants that
// answer with a different type, API version, result or name.
#define FAKE_CORE_TYPE M64PLUGIN_CORE
#endif
#ifndef FAKE_CORE_API_VERSION
#define FAKE_CORE_API_VERSION 0x020001
#endif
#ifndef FAKE_CONFIG_API_VERSION
#define FAKE_CONFIG_API_VERSION 0x020302
#endif
#ifndef FAKE_VERSION_RESULT
#define FAKE_VERSION_RESULT M64ERR_SUCCESS
#endif
#ifndef FAKE_CORE_NAME
#define FAKE_CORE_NAME "Fake Core"
#endif

extern "C" {

// Every output pointer is optional: a null one is skipped. The version is fixed at 0x010203, while
// the type, API version, name and result come from the build definitions.
EXPORT m64p_error CALL PluginGetVersion(m64p_plugin_type *type, int *version, int *api_version, const char **name,
                                        int *capabilities) {
  if (type != nullptr) *type = FAKE_CORE_TYPE;
  if (version != nullptr) *version = 0x010203;
  if (api_version != nullptr) *api_version = FAKE_CORE_API_VERSION;
  if (name != nullptr) *name = FAKE_CORE_NAME;
  if (capabilities != nullptr) *capabilities = 0;
  return FAKE_VERSION_RESULT;
}

EXPORT m64p_error CALL CoreGetAPIVersions(int *config, int *debug, int *video_extension, int *extra) {
  // Only the config API version varies between variants; the other three answers are fixed.
  if (config != nullptr) *config = FAKE_CONFIG_API_VERSION;
  if (debug != nullptr) *debug = 0x020001;
  if (video_extension != nullptr) *video_extension = 0x030000;
  if (extra != nullptr) *extra = 0;
  return M64ERR_SUCCESS;
}

EXPORT const char *CALL CoreErrorMessage(m64p_error) { return "fake core error"; }

// Takes any arguments and keeps no callback, so this core never sends a debug or state message.
EXPORT m64p_error CALL CoreStartup(int, const char *, const char *, void *, ptr_DebugCallback, void *,
                                   ptr_StateCallback) {
  return M64ERR_SUCCESS;
}

EXPORT m64p_error CALL CoreShutdown(void) { return M64ERR_SUCCESS; }
EXPORT m64p_error CALL CoreAttachPlugin(m64p_plugin_type, m64p_dynlib_handle) { return M64ERR_SUCCESS; }
EXPORT m64p_error CALL CoreDetachPlugin(m64p_plugin_type) { return M64ERR_SUCCESS; }

#ifndef FAKE_CORE_OMIT_DO_COMMAND
// Defining FAKE_CORE_OMIT_DO_COMMAND removes this export from the library. Otherwise every command
// succeeds and does nothing.
EXPORT m64p_error CALL CoreDoCommand(m64p_command, int, void *) { return M64ERR_SUCCESS; }
#endif

// Every section name gets the same static handle.
EXPORT m64p_error CALL ConfigOpenSection(const char *, m64p_handle *handle) {
  static int section;
  *handle = &section;
  return M64ERR_SUCCESS;
}
// Every parameter is accepted and then discarded, whatever its handle or type.
EXPORT m64p_error CALL ConfigSetParameter(m64p_handle, const char *, m64p_type, const void *) {
  return M64ERR_SUCCESS;
}
EXPORT m64p_error CALL ConfigSaveFile(void) { return M64ERR_SUCCESS; }

}  // extern "C"
