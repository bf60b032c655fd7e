// Key-map capture and release from SDL events, and binding names.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "n64_runtime/keymap.h"

namespace {

constexpr int axis_press_threshold = 16000;
constexpr int axis_release_threshold = 8000;

// Device index (list position) of the joystick with this instance id, or -1.
int device_index_of(SDL_JoystickID instance) {
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == instance) return i;
  }
  return -1;
}

bool look_up_joystick(SDL_JoystickID instance, int *joystick_index) {
  *joystick_index = device_index_of(instance);
  return *joystick_index >= 0;
}

int axis_magnitude(Sint16 value) { return value < 0 ? -static_cast<int>(value) : static_cast<int>(value); }

// Japanese keyboard keys whose SDL names are missing or misleading.
struct jis_name {
  std::int32_t scancode;
  const char *name;
};
constexpr jis_name jis_names[] = {
    {45, "JIS MINUS"},     {46, "JIS CARET"},  {47, "JIS AT"},     {48, "JIS BRACKET"},
    {50, "JIS MU"},        {51, "JIS RE"},     {52, "JIS KE"},     {53, "JIS ZENKAKU"},
    {100, "JIS RO"},       {135, "JIS RO"},    {136, "JIS KANA"},  {137, "JIS YEN"},
    {138, "JIS HENKAN"},   {139, "JIS MUHENKAN"}, {144, "JIS KANA MODE"}, {145, "JIS EISU"},
};

void key_name(std::int32_t scancode, char *buf, std::size_t size) {
  for (const jis_name &jis : jis_names) {
    if (jis.scancode == scancode) {
      std::snprintf(buf, size, "%s", jis.name);
      return;
    }
  }
  // Range-checked here so an out-of-range code does not set SDL's error text.
  const char *name = nullptr;
  if (scancode >= 0 && scancode < SDL_NUM_SCANCODES) {
    name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
  }
  if (name == nullptr || name[0] == '\0' || std::strcmp(name, "?") == 0) {
    std::snprintf(buf, size, "SCANCODE %d", scancode);
  } else {
    std::snprintf(buf, size, "%s", name);
  }
}

}  // namespace

bool tessarin_n64_runtime_keymap_capture(const SDL_Event *event, tessarin_n64_runtime_binding *out,
                                         int *joystick_index) {
  if (event == nullptr || out == nullptr || joystick_index == nullptr) return false;
  *out = {0, 0, 0};
  switch (event->type) {
    case SDL_KEYDOWN:
      if (event->key.repeat != 0) return false;
      *out = {tessarin_n64_runtime_binding_key, static_cast<std::int32_t>(event->key.keysym.scancode), 0};
      *joystick_index = -1;
      return event->key.keysym.scancode > 0;
    case SDL_JOYBUTTONDOWN:
      *out = {tessarin_n64_runtime_binding_joy_button, event->jbutton.button, 0};
      return look_up_joystick(event->jbutton.which, joystick_index);
    case SDL_JOYAXISMOTION:
      if (axis_magnitude(event->jaxis.value) < axis_press_threshold) return false;
      *out = {tessarin_n64_runtime_binding_joy_axis, event->jaxis.axis, event->jaxis.value < 0 ? -1 : 1};
      return look_up_joystick(event->jaxis.which, joystick_index);
    case SDL_JOYHATMOTION: {
      const Uint8 hat = event->jhat.value;
      if (hat == SDL_HAT_CENTERED) return false;
      // A diagonal records its vertical half.
      std::int32_t direction = SDL_HAT_RIGHT;
      if ((hat & SDL_HAT_UP) != 0) {
        direction = SDL_HAT_UP;
      } else if ((hat & SDL_HAT_DOWN) != 0) {
        direction = SDL_HAT_DOWN;
      } else if ((hat & SDL_HAT_LEFT) != 0) {
        direction = SDL_HAT_LEFT;
      }
      *out = {tessarin_n64_runtime_binding_joy_hat, event->jhat.hat, direction};
      return look_up_joystick(event->jhat.which, joystick_index);
    }
    default:
      return false;
  }
}

bool tessarin_n64_runtime_keymap_released(const SDL_Event *event, const tessarin_n64_runtime_binding *binding) {
  if (event == nullptr || binding == nullptr) return false;
  switch (binding->kind) {
    case tessarin_n64_runtime_binding_key:
      return event->type == SDL_KEYUP && static_cast<std::int32_t>(event->key.keysym.scancode) == binding->code;
    case tessarin_n64_runtime_binding_joy_button:
      return event->type == SDL_JOYBUTTONUP && event->jbutton.button == binding->code;
    case tessarin_n64_runtime_binding_joy_axis:
      return event->type == SDL_JOYAXISMOTION && event->jaxis.axis == binding->code &&
             axis_magnitude(event->jaxis.value) <= axis_release_threshold;
    case tessarin_n64_runtime_binding_joy_hat:
      return event->type == SDL_JOYHATMOTION && event->jhat.hat == binding->code &&
             event->jhat.value == SDL_HAT_CENTERED;
    default:
      return true;
  }
}

void tessarin_n64_runtime_binding_name(const tessarin_n64_runtime_binding *binding, char *buf, std::size_t size) {
  if (buf == nullptr || size == 0) return;
  if (binding == nullptr) {
    buf[0] = '\0';
    return;
  }
  switch (binding->kind) {
    case tessarin_n64_runtime_binding_key:
      key_name(binding->code, buf, size);
      break;
    case tessarin_n64_runtime_binding_joy_button:
      std::snprintf(buf, size, "JOY BUTTON %d", binding->code);
      break;
    case tessarin_n64_runtime_binding_joy_axis:
      std::snprintf(buf, size, "JOY AXIS %d %c", binding->code, binding->value < 0 ? '-' : '+');
      break;
    case tessarin_n64_runtime_binding_joy_hat:
      std::snprintf(buf, size, "JOY HAT %d %s", binding->code, tessarin_n64_runtime_hat_direction_name(binding->value));
      break;
    default:
      std::snprintf(buf, size, "UNASSIGNED");
      break;
  }
}
