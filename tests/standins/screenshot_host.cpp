// A bare front end that runs a ROM on a core with the Debian video and RSP
// plugins (audio and input left to the core's dummies), asks for one
// screenshot at frame 30 and stops at frame 90. Every state callback goes to
// standard output as "state P V frame F", then "frames F".
//
// With --hotkey-change the run has hotkeys for Stop (Escape) and Pause (P)
// as SDL2 scancodes, and at frame 30 the front end sets "Kbd Mapping Pause"
// to 113 in place of the screenshot; after the run both "Kbd Mapping"
// values go to standard output as "mapping Stop S Pause P".
//
// Usage: standin_screenshot_host CORE ROM CONFIG_DIR SCREENSHOT_DIR [--hotkey-change]
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "m64p_common.h"
#include "m64p_config.h"
#include "m64p_frontend.h"
#include "m64p_types.h"
#include "platform/dynlib.h"

namespace {

constexpr unsigned request_frame = 30;
constexpr unsigned stop_frame = 90;
// SDL2 scancodes of Escape and P; the key symbol a front end sets mid-run.
constexpr int escape_scancode = 41;
constexpr int p_scancode = 19;
constexpr int changed_mapping = 113;

ptr_CoreDoCommand g_do_command = nullptr;
ptr_ConfigOpenSection g_open_section = nullptr;
ptr_ConfigSetParameter g_set_parameter = nullptr;
ptr_ConfigGetParameter g_get_parameter = nullptr;
bool g_hotkey_change = false;
std::atomic<unsigned> g_frame{0};

bool set_event_int(const char *name, int value) {
  m64p_handle section = nullptr;
  return g_open_section("CoreEvents", &section) == M64ERR_SUCCESS &&
         g_set_parameter(section, name, M64TYPE_INT, &value) == M64ERR_SUCCESS;
}

int event_int(const char *name) {
  m64p_handle section = nullptr;
  int value = -1;
  if (g_open_section("CoreEvents", &section) != M64ERR_SUCCESS ||
      g_get_parameter(section, name, M64TYPE_INT, &value, static_cast<int>(sizeof value)) != M64ERR_SUCCESS) {
    return -1;
  }
  return value;
}

void on_state(void *, m64p_core_param param, int value) {
  std::printf("state %d %d frame %u\n", static_cast<int>(param), value, g_frame.load());
  std::fflush(stdout);
}

void on_debug(void *, int level, const char *message) {
  if (level <= M64MSG_WARNING) {
    std::fprintf(stderr, "core %d: %s\n", level, message);
  }
}

void on_frame(unsigned int frame) {
  g_frame.store(frame);
  if (frame == request_frame && g_hotkey_change) {
    std::printf("changed %d\n", set_event_int("Kbd Mapping Pause", changed_mapping) ? 1 : 0);
    std::fflush(stdout);
  } else if (frame == request_frame) {
    std::printf("request %d\n", static_cast<int>(g_do_command(M64CMD_TAKE_NEXT_SCREENSHOT, 0, nullptr)));
    std::fflush(stdout);
  } else if (frame == stop_frame) {
    g_do_command(M64CMD_STOP, 0, nullptr);
  }
}

template <typename Function>
Function symbol(platform::dynlib_handle handle, const char *name) {
  return reinterpret_cast<Function>(platform::dynlib_symbol(handle, name));
}

int fail(const char *what) {
  std::fprintf(stderr, "screenshot host: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  g_hotkey_change = argc == 6 && std::strcmp(argv[5], "--hotkey-change") == 0;
  if (argc != 5 && !g_hotkey_change) {
    return fail("usage: CORE ROM CONFIG_DIR SCREENSHOT_DIR [--hotkey-change]");
  }
  platform::dynlib_handle core = platform::dynlib_open(argv[1]);
  const char *plugin_paths[] = {"/usr/lib/x86_64-linux-gnu/mupen64plus/mupen64plus-video-rice.so",
                                "/usr/lib/x86_64-linux-gnu/mupen64plus/mupen64plus-rsp-hle.so"};
  const m64p_plugin_type plugin_types[] = {M64PLUGIN_GFX, M64PLUGIN_RSP};
  if (core == nullptr) {
    return fail("cannot load the core");
  }
  auto startup = symbol<ptr_CoreStartup>(core, "CoreStartup");
  auto shutdown = symbol<ptr_CoreShutdown>(core, "CoreShutdown");
  auto attach = symbol<ptr_CoreAttachPlugin>(core, "CoreAttachPlugin");
  auto detach = symbol<ptr_CoreDetachPlugin>(core, "CoreDetachPlugin");
  auto open_section = symbol<ptr_ConfigOpenSection>(core, "ConfigOpenSection");
  auto set_parameter = symbol<ptr_ConfigSetParameter>(core, "ConfigSetParameter");
  g_do_command = symbol<ptr_CoreDoCommand>(core, "CoreDoCommand");
  g_open_section = open_section;
  g_set_parameter = set_parameter;
  g_get_parameter = symbol<ptr_ConfigGetParameter>(core, "ConfigGetParameter");
  if (startup == nullptr || shutdown == nullptr || attach == nullptr || detach == nullptr ||
      open_section == nullptr || set_parameter == nullptr || g_get_parameter == nullptr || g_do_command == nullptr) {
    return fail("the core lacks part of its API");
  }
  if (startup(0x20001, argv[3], "/usr/share/games/mupen64plus", nullptr, on_debug, nullptr, on_state) !=
      M64ERR_SUCCESS) {
    return fail("CoreStartup failed");
  }
  m64p_handle section = nullptr;
  const int off = 0;
  if (open_section("Core", &section) != M64ERR_SUCCESS ||
      set_parameter(section, "ScreenshotPath", M64TYPE_STRING, argv[4]) != M64ERR_SUCCESS ||
      set_parameter(section, "OnScreenDisplay", M64TYPE_BOOL, &off) != M64ERR_SUCCESS) {
    return fail("cannot configure the core");
  }
  if (g_hotkey_change &&
      !(set_event_int("Kbd Mapping Stop", 0) && set_event_int("Kbd Scancode Stop", escape_scancode) &&
        set_event_int("Kbd Mapping Pause", 0) && set_event_int("Kbd Scancode Pause", p_scancode))) {
    return fail("cannot set the hotkeys");
  }
  std::ifstream rom_file(argv[2], std::ios::binary);
  std::vector<char> rom{std::istreambuf_iterator<char>(rom_file), std::istreambuf_iterator<char>()};
  if (rom.empty() || g_do_command(M64CMD_ROM_OPEN, static_cast<int>(rom.size()), rom.data()) != M64ERR_SUCCESS) {
    return fail("cannot open the ROM");
  }
  platform::dynlib_handle plugins[2] = {};
  for (int i = 0; i < 2; ++i) {
    plugins[i] = platform::dynlib_open(plugin_paths[i]);
    auto plugin_startup = symbol<ptr_PluginStartup>(plugins[i], "PluginStartup");
    if (plugin_startup == nullptr || plugin_startup(core, nullptr, on_debug) != M64ERR_SUCCESS ||
        attach(plugin_types[i], plugins[i]) != M64ERR_SUCCESS) {
      return fail("cannot start a plugin");
    }
  }
  if (attach(M64PLUGIN_AUDIO, nullptr) != M64ERR_SUCCESS || attach(M64PLUGIN_INPUT, nullptr) != M64ERR_SUCCESS) {
    return fail("cannot attach the dummy plugins");
  }
  if (g_do_command(M64CMD_SET_FRAME_CALLBACK, 0, reinterpret_cast<void *>(&on_frame)) != M64ERR_SUCCESS) {
    return fail("cannot set the frame callback");
  }
  const m64p_error executed = g_do_command(M64CMD_EXECUTE, 0, nullptr);
  std::printf("frames %u\n", g_frame.load());
  if (g_hotkey_change) {
    std::printf("mapping Stop %d Pause %d\n", event_int("Kbd Mapping Stop"), event_int("Kbd Mapping Pause"));
  }
  for (m64p_plugin_type type : {M64PLUGIN_RSP, M64PLUGIN_INPUT, M64PLUGIN_AUDIO, M64PLUGIN_GFX}) {
    detach(type);
  }
  for (platform::dynlib_handle plugin : plugins) {
    if (auto plugin_shutdown = symbol<ptr_PluginShutdown>(plugin, "PluginShutdown")) {
      plugin_shutdown();
    }
  }
  g_do_command(M64CMD_ROM_CLOSE, 0, nullptr);
  shutdown();
  for (platform::dynlib_handle plugin : plugins) {
    platform::dynlib_close(plugin);
  }
  platform::dynlib_close(core);
  return executed == M64ERR_SUCCESS ? 0 : 1;
}
