/*
 * Two event tests shared by the menu screens: whether an SDL event comes from a joystick or game
 * controller, and whether it presses the configured escape key.
 */
#include "gb_menu/menu_input.h"

#include "gb_runtime/key_config.h"

bool tessarin_gb_runtime_menu_is_pad_event(std::uint32_t type) {
  switch (type) {
    case SDL_JOYAXISMOTION:
    case SDL_JOYHATMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      return true;
    default:
      return false;
  }
}

bool tessarin_gb_runtime_menu_escape_pressed(std::int32_t escape_key, const SDL_Event *event) {
  bool pressed = false;
  return tessarin_gb_runtime_key_config_binding_matches_event(escape_key, event, &pressed) && pressed;
}
