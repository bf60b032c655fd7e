// A stand-in Mupen64Plus plugin for whole sessions of the runtime. One
// source builds every kind: SESSION_FAKE_PLUGIN_TYPE is the type that
// PluginGetVersion reports, and the kind word that begins each of its log
// lines ("Video", "Audio", "Input", "RSP") follows from it. Variants:
//   SESSION_FAKE_PLUGIN_READ_SCREEN     exports ReadScreen2
//   SESSION_FAKE_PLUGIN_NO_STARTUP      has no PluginStartup
//   SESSION_FAKE_PLUGIN_STARTUP_FAILS   PluginStartup always fails
// ReadScreen2 reports FAKE_SCREEN_SIZE ("WxH", default 320x240) and fills
// the picture with a pattern of its coordinates.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "m64p_common.h"
#include "m64p_plugin.h"
#include "m64p_types.h"
#include "platform/dynlib.h"
#include "tests/fakes/session_fake_log.h"

#ifndef SESSION_FAKE_PLUGIN_TYPE
#error "SESSION_FAKE_PLUGIN_TYPE must name the plugin type"
#endif

using session_fake::record;

namespace {

constexpr m64p_plugin_type plugin_type = SESSION_FAKE_PLUGIN_TYPE;

const char *kind() {
  switch (plugin_type) {
    case M64PLUGIN_GFX:
      return "Video";
    case M64PLUGIN_AUDIO:
      return "Audio";
    case M64PLUGIN_INPUT:
      return "Input";
    case M64PLUGIN_RSP:
      return "RSP";
    default:
      return "Other";
  }
}

int api_version() {
  switch (plugin_type) {
    case M64PLUGIN_GFX:
      return 0x020200;
    case M64PLUGIN_INPUT:
      return 0x020100;
    default:
      return 0x020000;
  }
}

const char *plugin_name() {
  switch (plugin_type) {
    case M64PLUGIN_GFX:
      return "Fake Video Plugin";
    case M64PLUGIN_AUDIO:
      return "Fake Audio Plugin";
    case M64PLUGIN_INPUT:
      return "Fake Input Plugin";
    case M64PLUGIN_RSP:
      return "Fake RSP Plugin";
    default:
      return "Fake Plugin";
  }
}

bool g_started = false;

#ifdef SESSION_FAKE_PLUGIN_READ_SCREEN
void screen_size(int *width, int *height) {
  int w = 320;
  int h = 240;
  if (const char *text = session_fake::env_text("FAKE_SCREEN_SIZE")) {
    if (std::sscanf(text, "%dx%d", &w, &h) != 2) {
      w = 320;
      h = 240;
    }
  }
  *width = w;
  *height = h;
}
#endif

}  // namespace

extern "C" {

EXPORT m64p_error CALL PluginGetVersion(m64p_plugin_type *type, int *version, int *api, const char **name,
                                        int *capabilities) {
  if (record("%s PluginGetVersion", kind())) {
    return M64ERR_INCOMPATIBLE;
  }
  if (type != nullptr) *type = plugin_type;
  if (version != nullptr) *version = 0x020509;
  if (api != nullptr) *api = api_version();
  if (name != nullptr) *name = plugin_name();
  if (capabilities != nullptr) *capabilities = 0;
  return M64ERR_SUCCESS;
}

#ifndef SESSION_FAKE_PLUGIN_NO_STARTUP
EXPORT m64p_error CALL PluginStartup(m64p_dynlib_handle core, void *context, void (*debug)(void *, int, const char *)) {
  // A real plugin finds the core's configuration functions through this
  // handle, so it must be the core's own module.
  const bool core_ok = core != nullptr && platform::dynlib_symbol(core, "ConfigOpenSection") != nullptr &&
                       platform::dynlib_symbol(core, "CoreDoCommand") != nullptr;
  const char *context_text = context != nullptr ? static_cast<const char *>(context) : "(null)";
#ifdef SESSION_FAKE_PLUGIN_STARTUP_FAILS
  session_fake::note("%s PluginStartup %s core=%s -> fail", kind(), context_text, core_ok ? "ok" : "bad");
  const bool fail = true;
#else
  const bool fail = record("%s PluginStartup %s core=%s", kind(), context_text, core_ok ? "ok" : "bad");
#endif
  if (fail) {
    return M64ERR_PLUGIN_FAIL;
  }
  if (g_started) {
    return M64ERR_ALREADY_INIT;
  }
  g_started = true;
  if (debug != nullptr) {
    char message[64];
    std::snprintf(message, sizeof message, "fake %s plugin started", kind());
    debug(context, M64MSG_INFO, message);
  }
  return M64ERR_SUCCESS;
}
#endif

EXPORT m64p_error CALL PluginShutdown(void) {
  if (record("%s PluginShutdown", kind())) {
    return M64ERR_INTERNAL;
  }
  if (!g_started) {
    return M64ERR_NOT_INIT;
  }
  g_started = false;
  return M64ERR_SUCCESS;
}

#ifdef SESSION_FAKE_PLUGIN_READ_SCREEN
EXPORT void CALL ReadScreen2(void *dest, int *width, int *height, int front) {
  record("%s ReadScreen2 %s %d", kind(), dest != nullptr ? "read" : "size", front);
  if (width == nullptr || height == nullptr) {
    return;
  }
  screen_size(width, height);
  if (dest == nullptr || *width <= 0 || *height <= 0) {
    return;
  }
  // Rows packed without padding: fits every pack alignment's stride.
  auto *bytes = static_cast<std::uint8_t *>(dest);
  for (int y = 0; y < *height; ++y) {
    for (int x = 0; x < *width; ++x) {
      std::uint8_t *pixel = bytes + (static_cast<std::size_t>(y) * static_cast<std::size_t>(*width) + x) * 3;
      pixel[0] = static_cast<std::uint8_t>(x);
      pixel[1] = static_cast<std::uint8_t>(y);
      pixel[2] = static_cast<std::uint8_t>(x + y);
    }
  }
}
#endif

}  // extern "C"
