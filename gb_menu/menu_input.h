// Event tests every menu screen reads the same way.
#pragma once

#include <SDL.h>

#include <cstdint>

// Joystick and game controller events, which the screens read as buttons.
bool tessarin_gb_runtime_menu_is_pad_event(std::uint32_t type);

// True when `event` presses the escape binding `escape_key`.
bool tessarin_gb_runtime_menu_escape_pressed(std::int32_t escape_key, const SDL_Event *event);
