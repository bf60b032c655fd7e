// The viewer's controls: keyboard keys and game-controller buttons and
// sticks mapped to the 18 inputs of N64 controller 1. Bit i of a state is
// input i in the key-map order (n64_runtime/keymap.h), the order the input
// plugin reads the remote state in.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "n64_runtime/keymap.h"

// Keys the viewer keeps for itself.
inline constexpr SDL_Scancode remote_play_help_key = SDL_SCANCODE_F1;
inline constexpr SDL_Scancode remote_play_stats_key = SDL_SCANCODE_F3;
inline constexpr SDL_Scancode remote_play_screenshot_key = SDL_SCANCODE_F12;
inline constexpr SDL_Scancode remote_play_quit_key = SDL_SCANCODE_ESCAPE;

// A stick counts as pushed beyond this (of 32767); the N64 side then gets
// full deflection, as the input plugin gives for a key.
inline constexpr int remote_play_stick_threshold = 16000;

// State of the keyboard `keys` (SDL_GetKeyboardState, `count` entries)
// under `map`; only its key bindings count.
std::uint32_t remote_play_keyboard_state(const tessarin_n64_runtime_keymap &map, const std::uint8_t *keys, int count);

// One game controller's buttons (pressed flags by SDL_GameControllerButton)
// and axes (by SDL_GameControllerAxis).
struct remote_play_pad {
  bool buttons[SDL_CONTROLLER_BUTTON_MAX] = {};
  std::int16_t axes[SDL_CONTROLLER_AXIS_MAX] = {};
};

// The N64 state of one pad: face buttons A and X to A and B, B and Y to C
// down and C left, Start, the shoulders to L and R, the left trigger to Z,
// the D-pad, the left stick to the analog stick and the right stick to the
// C buttons.
std::uint32_t remote_play_pad_state(const remote_play_pad &pad);

// Reads a connected controller.
remote_play_pad remote_play_read_pad(SDL_GameController *controller);

// The help screen: one line per input, "LABEL  KEY  PAD", in map order,
// under the heading line.
std::string remote_play_help_heading();
std::vector<std::string> remote_play_help_lines(const tessarin_n64_runtime_keymap &map);
