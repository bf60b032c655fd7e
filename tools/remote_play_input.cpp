/*
 * Turns keyboard and game-controller state into a mask where bit i is key-map input i, and builds
 * the help text that lists each input's key and pad controls. The two constant tables, pad_buttons
 * and pad_axes, serve both jobs: remote_play_pad_state scans them to set bits from a snapshot
 * taken by remote_play_read_pad, and remote_play_help_lines scans them the other way, collecting
 * every entry that names a given input. Keyboard bits come from the key map's key bindings
 * instead, so both sources share one bit layout.
 */
#include "tools/remote_play_input.h"

#include <cstdio>

namespace {

constexpr int input_count = tessarin_n64_runtime_keymap_binding_count;

// Key-map input driven by each controller button, -1 for none.
struct pad_button {
  SDL_GameControllerButton button;
  int input;
  const char *name;
};
// One input may be named by several entries, here and in pad_axes; for input 9, "PAD Y" comes from
// this table and "RSTICK LEFT" from the right X axis, so its help line reads "PAD Y/RSTICK LEFT".
constexpr pad_button pad_buttons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0, "DPAD RIGHT"},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1, "DPAD LEFT"},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, 2, "DPAD UP"},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 3, "DPAD DOWN"},
    {SDL_CONTROLLER_BUTTON_START, 4, "PAD START"},
    {SDL_CONTROLLER_BUTTON_X, 6, "PAD X"},
    {SDL_CONTROLLER_BUTTON_A, 7, "PAD A"},
    {SDL_CONTROLLER_BUTTON_Y, 9, "PAD Y"},
    {SDL_CONTROLLER_BUTTON_B, 11, "PAD B"},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 12, "PAD RB"},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 13, "PAD LB"},
};

// Key-map inputs of each stick direction: negative, positive.
struct pad_axis {
  SDL_GameControllerAxis axis;
  int negative;
  int positive;
  const char *negative_name;
  const char *positive_name;
};
// A negative of -1 marks a direction with no input: remote_play_pad_state skips it, and the help
// loop, counting from 0, never matches it.
constexpr pad_axis pad_axes[] = {
    {SDL_CONTROLLER_AXIS_LEFTX, 15, 14, "LSTICK LEFT", "LSTICK RIGHT"},
    // SDL's Y axes grow downwards.
    {SDL_CONTROLLER_AXIS_LEFTY, 16, 17, "LSTICK UP", "LSTICK DOWN"},
    {SDL_CONTROLLER_AXIS_RIGHTX, 9, 8, "RSTICK LEFT", "RSTICK RIGHT"},
    {SDL_CONTROLLER_AXIS_RIGHTY, 10, 11, "RSTICK UP", "RSTICK DOWN"},
    {SDL_CONTROLLER_AXIS_TRIGGERLEFT, -1, 5, "", "PAD LT"},
};

std::uint32_t bit(int input) { return 1u << input; }

}  // namespace

// Bindings of any other kind are ignored, and a code of 0 or one at or past `count` is skipped
// rather than used to index `keys`.
std::uint32_t remote_play_keyboard_state(const tessarin_n64_runtime_keymap &map, const std::uint8_t *keys, int count) {
  std::uint32_t state = 0;
  for (int i = 0; i < input_count; ++i) {
    const tessarin_n64_runtime_binding &binding = map.bindings[i];
    if (binding.kind == tessarin_n64_runtime_binding_key && binding.code > 0 && binding.code < count &&
        keys[binding.code] != 0) {
      state |= bit(i);
    }
  }
  return state;
}

// Each direction is tested on its own and only strictly beyond the threshold; an axis at 16001
// sets the positive input, while one at -16000 sets nothing.
std::uint32_t remote_play_pad_state(const remote_play_pad &pad) {
  std::uint32_t state = 0;
  for (const pad_button &entry : pad_buttons) {
    if (pad.buttons[entry.button]) state |= bit(entry.input);
  }
  for (const pad_axis &entry : pad_axes) {
    const int value = pad.axes[entry.axis];
    if (value > remote_play_stick_threshold) state |= bit(entry.positive);
    if (value < -remote_play_stick_threshold && entry.negative >= 0) state |= bit(entry.negative);
  }
  return state;
}

// Every SDL button and axis is read, mapped or not, so the pad tables alone decide what counts.
remote_play_pad remote_play_read_pad(SDL_GameController *controller) {
  remote_play_pad pad;
  for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
    pad.buttons[b] = SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(b)) != 0;
  }
  for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
    pad.axes[a] = SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(a));
  }
  return pad;
}

namespace {

// Pads the first two columns to 13 characters; a longer value shifts the later column, and
// snprintf cuts the whole line at 127 characters.
std::string help_line(const char *input, const char *key, const std::string &pad) {
  char line[128];
  std::snprintf(line, sizeof(line), "%-13s %-13s %s", input, key, pad.c_str());
  return line;
}

}  // namespace

std::string remote_play_help_heading() { return help_line("N64 INPUT", "KEY", "GAME CONTROLLER"); }

// Pad names are joined in table order: buttons first, then for each axis its positive name before
// its negative one. An input with no pad control gets an empty last column.
std::vector<std::string> remote_play_help_lines(const tessarin_n64_runtime_keymap &map) {
  std::vector<std::string> lines;
  for (int i = 0; i < input_count; ++i) {
    char key[64];
    tessarin_n64_runtime_binding_name(&map.bindings[i], key, sizeof(key));
    std::string pad;
    const auto add = [&pad](const char *name) { pad += (pad.empty() ? "" : "/") + std::string(name); };
    for (const pad_button &entry : pad_buttons) {
      if (entry.input == i) add(entry.name);
    }
    for (const pad_axis &entry : pad_axes) {
      if (entry.positive == i) add(entry.positive_name);
      if (entry.negative == i) add(entry.negative_name);
    }
    lines.push_back(help_line(tessarin_n64_runtime_key_binding_labels[i], key, pad));
  }
  return lines;
}
