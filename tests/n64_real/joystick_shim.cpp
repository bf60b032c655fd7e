// Preloaded into the runtime by the joystick hotkey test. SDL virtual
// joysticks exist only inside the process that attaches them, so this
// library attaches one in the runtime (4 buttons) the first time anyone
// counts the joysticks once SDL's joystick subsystem is up, and presses its
// buttons as the test writes lines into TESSARIN_TEST_JOYSTICK_SCRIPT:
//   press N
//   release N
// A line is applied inside SDL_PumpEvents, before the pump: the core pumps
// once a frame and its event filter sees the button events of that pump.
// After each line it appends "ok LINE" (or "error LINE: REASON") to
// TESSARIN_TEST_JOYSTICK_LOG, and "pumped 30 after LINE" once the core has
// pumped 30 more times.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dynlib.h"

namespace {

constexpr int pumps_to_report = 30;

struct shim_state {
  bool attached = false;
  SDL_JoystickID joystick = -1;
  std::size_t lines_applied = 0;
  std::string last_line;
  int pumps_since = -1;
};

shim_state &shim() {
  static shim_state state;
  return state;
}

// SDL's own definition, past this library's.
template <typename Fn>
Fn sdl_function(const char *name) {
  static const platform::dynlib_handle sdl = platform::dynlib_open("libSDL2-2.0.so.0");
  return reinterpret_cast<Fn>(platform::dynlib_symbol(sdl, name));
}

void log_line(const std::string &text) {
  const char *path = SDL_getenv("TESSARIN_TEST_JOYSTICK_LOG");
  if (path == nullptr) return;
  if (std::FILE *log = std::fopen(path, "a")) {
    std::fprintf(log, "%s\n", text.c_str());
    std::fclose(log);
  }
}

void attach_once() {
  shim_state &s = shim();
  if (s.attached || SDL_WasInit(SDL_INIT_JOYSTICK) == 0) return;
  s.attached = true;
  const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0, 4, 0);
  if (device < 0) {
    log_line(std::string("error attach: ") + SDL_GetError());
    return;
  }
  s.joystick = SDL_JoystickGetDeviceInstanceID(device);
  log_line("ok attach");
}

std::string apply(const char *line) {
  char command[16] = {};
  int button = 0;
  if (std::sscanf(line, "%15s %d", command, &button) != 2) return "bad line";
  const bool press = std::strcmp(command, "press") == 0;
  if (!press && std::strcmp(command, "release") != 0) return "bad command";
  SDL_Joystick *joystick = SDL_JoystickFromInstanceID(shim().joystick);
  if (joystick == nullptr) return "nobody opened the joystick";
  if (SDL_JoystickSetVirtualButton(joystick, button, press ? SDL_PRESSED : SDL_RELEASED) != 0) return SDL_GetError();
  return "";
}

// Applies the next unapplied line of the script, if any.
void apply_script() {
  const char *path = SDL_getenv("TESSARIN_TEST_JOYSTICK_SCRIPT");
  if (path == nullptr) return;
  std::FILE *script = std::fopen(path, "r");
  if (script == nullptr) return;
  char line[64];
  std::size_t index = 0;
  shim_state &s = shim();
  while (std::fgets(line, sizeof line, script) != nullptr) {
    if (index++ < s.lines_applied) continue;
    line[std::strcspn(line, "\n")] = '\0';
    const std::string error = apply(line);
    log_line(error.empty() ? std::string("ok ") + line : std::string("error ") + line + ": " + error);
    s.lines_applied = index;
    s.last_line = line;
    s.pumps_since = 0;
    break;
  }
  std::fclose(script);
}

}  // namespace

extern "C" {

DECLSPEC int SDLCALL SDL_NumJoysticks(void) {
  static const auto real = sdl_function<int (*)(void)>("SDL_NumJoysticks");
  attach_once();
  return real();
}

DECLSPEC void SDLCALL SDL_PumpEvents(void) {
  static const auto real = sdl_function<void (*)(void)>("SDL_PumpEvents");
  apply_script();
  real();
  shim_state &s = shim();
  if (s.pumps_since >= 0 && ++s.pumps_since == pumps_to_report) {
    log_line("pumped 30 after " + s.last_line);
  }
}

}  // extern "C"
