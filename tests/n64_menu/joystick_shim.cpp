// Preloaded into the menu program by the live joystick test. SDL virtual
// joysticks exist only inside the process that attaches them, so this
// library attaches them inside the menu and moves their inputs as the test
// writes lines into a script file:
//   attach                  a joystick with 4 axes, 8 buttons, 2 hats
//   button J N 0|1          (J: the joystick's attach order, from 0)
//   axis J N VALUE
//   hat J N VALUE
//   detach J
// It stands in for SDL_PollEvent and applies at most one line per pass of
// the event loop (the first poll after the queue ran dry), so a press and
// its release reach the menu as separate events. After each line it
// appends "ok LINE" or "error LINE: REASON" to the log file.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct shim_state {
  std::FILE *script = nullptr;
  bool opened = false;
  bool queue_ran_dry = true;
  std::vector<SDL_JoystickID> joysticks;
};

shim_state &shim() {
  static shim_state state;
  return state;
}

void log_line(const std::string &text) {
  const char *path = SDL_getenv("TESSARIN_TEST_JOYSTICK_LOG");
  if (path == nullptr) return;
  if (std::FILE *log = std::fopen(path, "a")) {
    std::fprintf(log, "%s\n", text.c_str());
    std::fclose(log);
  }
}

int device_of(SDL_JoystickID id) {
  for (int device = 0; device < SDL_NumJoysticks(); ++device) {
    if (SDL_JoystickGetDeviceInstanceID(device) == id) return device;
  }
  return -1;
}

// The menu's own handle: the joystick moves only once the menu opened it.
SDL_Joystick *opened_by_menu(std::size_t index, std::string *error) {
  if (index >= shim().joysticks.size()) {
    *error = "no such joystick";
    return nullptr;
  }
  SDL_Joystick *joystick = SDL_JoystickFromInstanceID(shim().joysticks[index]);
  if (joystick == nullptr) *error = "the menu has not opened it";
  return joystick;
}

std::string apply(const char *line) {
  char command[16] = {};
  unsigned index = 0;
  int number = 0;
  int value = 0;
  const int fields = std::sscanf(line, "%15s %u %d %d", command, &index, &number, &value);
  std::string error;
  if (fields >= 1 && std::strcmp(command, "attach") == 0) {
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 8, 2);
    if (device < 0) return SDL_GetError();
    shim().joysticks.push_back(SDL_JoystickGetDeviceInstanceID(device));
    return "";
  }
  if (fields >= 2 && std::strcmp(command, "detach") == 0) {
    if (index >= shim().joysticks.size()) return "no such joystick";
    const int device = device_of(shim().joysticks[index]);
    if (device < 0 || SDL_JoystickDetachVirtual(device) != 0) return "cannot detach";
    return "";
  }
  if (fields != 4) return "bad line";
  SDL_Joystick *joystick = opened_by_menu(index, &error);
  if (joystick == nullptr) return error;
  int result = -1;
  if (std::strcmp(command, "button") == 0) {
    result = SDL_JoystickSetVirtualButton(joystick, number, static_cast<Uint8>(value));
  } else if (std::strcmp(command, "axis") == 0) {
    result = SDL_JoystickSetVirtualAxis(joystick, number, static_cast<Sint16>(value));
  } else if (std::strcmp(command, "hat") == 0) {
    result = SDL_JoystickSetVirtualHat(joystick, number, static_cast<Uint8>(value));
  } else {
    return "unknown command";
  }
  return result == 0 ? "" : SDL_GetError();
}

// Applies the next whole line of the script, if one is there.
void step() {
  shim_state &state = shim();
  if (!state.opened) {
    const char *path = SDL_getenv("TESSARIN_TEST_JOYSTICK_SCRIPT");
    if (path == nullptr) return;
    state.script = std::fopen(path, "r");
    state.opened = state.script != nullptr;
    if (!state.opened) return;
  }
  const long start = std::ftell(state.script);
  char line[256];
  if (std::fgets(line, sizeof line, state.script) == nullptr || std::strchr(line, '\n') == nullptr) {
    // Nothing new, or a line still being written: read it again later.
    std::clearerr(state.script);
    std::fseek(state.script, start, SEEK_SET);
    return;
  }
  line[std::strcspn(line, "\r\n")] = '\0';
  // The change becomes events in the pump that follows.
  const std::string error = apply(line);
  SDL_PumpEvents();
  log_line(error.empty() ? std::string("ok ") + line : std::string("error ") + line + ": " + error);
}

}  // namespace

extern "C" DECLSPEC int SDLCALL SDL_PollEvent(SDL_Event *event) {
  if (shim().queue_ran_dry) step();
  SDL_PumpEvents();
  const int found =
      SDL_PeepEvents(event, 1, event != nullptr ? SDL_GETEVENT : SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  shim().queue_ran_dry = found <= 0;
  return found > 0 ? 1 : 0;
}
