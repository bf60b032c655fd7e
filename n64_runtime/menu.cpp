#include "n64_runtime/menu.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "n64_runtime/menu_config.h"
#include "n64_runtime/menu_entry.h"
#include "n64_runtime/window_scale.h"
#include "platform/display.h"

namespace {

constexpr int window_size = 480;
constexpr Uint32 frame_delay_ms = 16;

// Saves n64_runtime.conf. A save that fails is reported on standard error
// and, with a `failed` text, in the status in place of the change's own.
bool save(tessarin_n64_runtime_gui_state *state, const char *failed) {
  if (tessarin_n64_runtime_gui_config_save(state, tessarin_n64_runtime_gui_config_file)) {
    return true;
  }
  std::fprintf(stderr, "N64 Runtime GUI: settings not saved to %s: %s\n", tessarin_n64_runtime_gui_config_file,
               std::strerror(errno));
  if (failed != nullptr) {
    tessarin_n64_runtime_gui_set_status(state, failed);
    state->save_failed = true;
  }
  return false;
}

int wrap(int value, int count) { return ((value % count) + count) % count; }

void go_to(tessarin_n64_runtime_gui_state *state, int screen, int row) {
  state->screen = screen;
  state->row = row;
}

// A key press that the screens act on: not an auto-repeat.
bool fresh_key(const SDL_Event *event) { return event->type == SDL_KEYDOWN && event->key.repeat == 0; }

bool is_accept(SDL_Keycode key) { return key == SDLK_RETURN || key == SDLK_SPACE; }

// The key-map capture moves on once the held input is let go; after the
// last input the map replaces the controller's and the controller turns
// CUSTOM.
void capture_released(tessarin_n64_runtime_gui_state *state) {
  state->capture_waiting = false;
  ++state->capture_step;
  if (state->capture_step < tessarin_n64_runtime_keymap_binding_count) {
    return;
  }
  bool keys_only = true;
  for (const tessarin_n64_runtime_binding &binding : state->capture_map.bindings) {
    keys_only = keys_only && binding.kind == tessarin_n64_runtime_binding_key;
  }
  if (keys_only) {
    state->capture_map.device = -1;
  }
  const int controller = state->capture_controller;
  state->keymaps[controller] = state->capture_map;
  state->controller_modes[controller] = tessarin_n64_runtime_gui_mode_custom;
  go_to(state, tessarin_n64_runtime_gui_screen_controllers, controller);
  std::snprintf(state->status, sizeof(state->status), "CONTROLLER %d CONFIG SAVED", controller + 1);
  char failed[tessarin_n64_runtime_gui_status_size];
  std::snprintf(failed, sizeof(failed), "CONTROLLER %d CONFIG NOT SAVED", controller + 1);
  save(state, failed);
}

void hotkey_released(tessarin_n64_runtime_gui_state *state) {
  state->hotkey_armed = false;
  state->hotkey_waiting = false;
  save(state, "EMULATOR KEY NOT SAVED");
}

void start_capture(tessarin_n64_runtime_gui_state *state, int controller) {
  state->capture_controller = controller;
  state->capture_step = 0;
  state->capture_waiting = false;
  state->capture_binding = {};
  state->capture_map = state->keymaps[controller];
  state->screen = tessarin_n64_runtime_gui_screen_capture;
  tessarin_n64_runtime_gui_set_status(state, "PRESS INPUT FOR D-PAD RIGHT");
}

void open_hotkeys(tessarin_n64_runtime_gui_state *state) {
  go_to(state, tessarin_n64_runtime_gui_screen_hotkeys, 0);
  state->hotkey_armed = false;
  state->hotkey_waiting = false;
}

bool main_screen_event(tessarin_n64_runtime_gui_state *state, const SDL_Event *event) {
  if (event->type != SDL_KEYDOWN) {
    return false;
  }
  const SDL_Keycode key = event->key.keysym.sym;
  if (key == SDLK_ESCAPE) {
    return true;
  }
  if (event->key.repeat != 0) {
    return false;
  }
  if (key == SDLK_UP || key == SDLK_DOWN) {
    state->row = wrap(state->row + (key == SDLK_UP ? -1 : 1), tessarin_n64_runtime_gui_main_rows);
  } else if (key == SDLK_LEFT || key == SDLK_RIGHT) {
    tessarin_n64_runtime_gui_change_selected(state, key == SDLK_LEFT ? -1 : 1);
  } else if (is_accept(key)) {
    if (state->row == 1) {
      go_to(state, tessarin_n64_runtime_gui_screen_controllers, 0);
    } else if (state->row == 2) {
      go_to(state, tessarin_n64_runtime_gui_screen_transfer, 0);
    } else if (state->row == 3) {
      open_hotkeys(state);
    }
  }
  return false;
}

// The controllers and the Transfer Pak screens.
void list_screen_event(tessarin_n64_runtime_gui_state *state, const SDL_Event *event) {
  if (event->type != SDL_KEYDOWN) {
    return;
  }
  const SDL_Keycode key = event->key.keysym.sym;
  if (key == SDLK_ESCAPE) {
    go_to(state, tessarin_n64_runtime_gui_screen_main, 0);
    return;
  }
  if (event->key.repeat != 0) {
    return;
  }
  const int back = tessarin_n64_runtime_gui_list_rows - 1;
  if (key == SDLK_UP || key == SDLK_DOWN) {
    state->row = wrap(state->row + (key == SDLK_UP ? -1 : 1), tessarin_n64_runtime_gui_list_rows);
  } else if (key == SDLK_LEFT || key == SDLK_RIGHT) {
    tessarin_n64_runtime_gui_change_selected(state, key == SDLK_LEFT ? -1 : 1);
  } else if (is_accept(key)) {
    if (state->row == back) {
      go_to(state, tessarin_n64_runtime_gui_screen_main, 0);
    } else if (state->screen == tessarin_n64_runtime_gui_screen_controllers) {
      start_capture(state, state->row);
    }
  }
}

void capture_screen_event(tessarin_n64_runtime_gui_state *state, const SDL_Event *event) {
  if (fresh_key(event) && event->key.keysym.sym == SDLK_ESCAPE && !state->capture_waiting) {
    tessarin_n64_runtime_gui_set_status(state, "CONTROLLER CONFIG CANCELLED");
    go_to(state, tessarin_n64_runtime_gui_screen_controllers, state->capture_controller);
    return;
  }
  if (state->capture_waiting) {
    if (tessarin_n64_runtime_keymap_released(event, &state->capture_binding)) {
      capture_released(state);
    }
    return;
  }
  int joystick = state->capture_map.device;
  tessarin_n64_runtime_binding binding{};
  if (!tessarin_n64_runtime_keymap_capture(event, &binding, &joystick)) {
    return;
  }
  state->capture_map.bindings[state->capture_step] = binding;
  if (binding.kind != tessarin_n64_runtime_binding_key) {
    state->capture_map.device = joystick;
  }
  state->capture_binding = binding;
  state->capture_waiting = true;
}

void hotkey_screen_event(tessarin_n64_runtime_gui_state *state, const SDL_Event *event) {
  if (state->hotkey_waiting) {
    if (tessarin_n64_runtime_keymap_released(event, &state->hotkey_binding)) {
      hotkey_released(state);
    }
    return;
  }
  const bool on_hotkey = state->row >= 0 && state->row < tessarin_n64_runtime_hotkey_count;
  if (state->hotkey_armed) {
    int joystick = -1;
    tessarin_n64_runtime_binding binding{};
    if (!on_hotkey || !tessarin_n64_runtime_keymap_capture(event, &binding, &joystick)) {
      return;
    }
    const bool key = binding.kind == tessarin_n64_runtime_binding_key;
    state->hotkeys.hotkeys[state->row] = {binding.kind, binding.code, binding.value, key ? -1 : joystick};
    state->hotkey_binding = binding;
    state->hotkey_waiting = true;
    return;
  }
  if (!fresh_key(event)) {
    return;
  }
  const SDL_Keycode key = event->key.keysym.sym;
  if (key == SDLK_ESCAPE) {
    go_to(state, tessarin_n64_runtime_gui_screen_main, 0);
  } else if (key == SDLK_UP || key == SDLK_DOWN) {
    state->row = wrap(state->row + (key == SDLK_UP ? -1 : 1), tessarin_n64_runtime_gui_hotkey_rows);
  } else if ((key == SDLK_DELETE || key == SDLK_BACKSPACE) && on_hotkey) {
    state->hotkeys.hotkeys[state->row] = {tessarin_n64_runtime_binding_unassigned, 0, 0, -1};
    save(state, "EMULATOR KEY NOT SAVED");
  } else if (is_accept(key)) {
    if (on_hotkey) {
      state->hotkey_armed = true;
    } else {
      go_to(state, tessarin_n64_runtime_gui_screen_main, 0);
    }
  }
}

// SDL centres the axes and hats and releases the buttons of an open joystick
// before it reports the removal, so a capture waiting on one moves on.
void joystick_removed(tessarin_n64_runtime_gui_state *state, SDL_JoystickID instance) {
  for (SDL_Joystick *&joystick : state->joysticks) {
    if (joystick != nullptr && SDL_JoystickInstanceID(joystick) == instance) {
      SDL_JoystickClose(joystick);
      joystick = nullptr;
    }
  }
}

int screenshot(SDL_Renderer *renderer, const char *path) {
  SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, window_size, window_size, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) {
    return -1;
  }
  const SDL_Rect area{0, 0, window_size, window_size};
  int result = SDL_RenderReadPixels(renderer, &area, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch);
  if (result == 0) {
    result = SDL_SaveBMP_RW(surface, SDL_RWFromFile(path, "wb"), 1);
  }
  SDL_FreeSurface(surface);
  return result;
}

void event_loop(tessarin_n64_runtime_gui_state *state, SDL_Renderer *renderer) {
  for (;;) {
    bool quit = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      quit = tessarin_n64_runtime_gui_handle_event(state, &event) || quit;
    }
    if (quit) {
      return;
    }
    tessarin_n64_runtime_gui_draw_current(renderer, state);
    SDL_Delay(frame_delay_ms);
  }
}

}  // namespace

void tessarin_n64_runtime_gui_open_joysticks(tessarin_n64_runtime_gui_state *state) {
  SDL_JoystickEventState(SDL_ENABLE);
  const int count = SDL_NumJoysticks();
  for (int device = 0; device < count; ++device) {
    const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(device);
    SDL_Joystick **free_slot = nullptr;
    bool held = false;
    for (SDL_Joystick *&joystick : state->joysticks) {
      if (joystick == nullptr) {
        free_slot = free_slot == nullptr ? &joystick : free_slot;
      } else if (SDL_JoystickInstanceID(joystick) == instance) {
        held = true;
      }
    }
    if (held) {
      continue;
    }
    if (free_slot == nullptr) {
      return;
    }
    *free_slot = SDL_JoystickOpen(device);
  }
}

void tessarin_n64_runtime_gui_close_joysticks(tessarin_n64_runtime_gui_state *state) {
  for (SDL_Joystick *&joystick : state->joysticks) {
    if (joystick != nullptr) {
      SDL_JoystickClose(joystick);
      joystick = nullptr;
    }
  }
}

void tessarin_n64_runtime_gui_change_selected(tessarin_n64_runtime_gui_state *state, int direction) {
  const int step = direction < 0 ? -1 : 1;
  const char *failed = nullptr;
  switch (state->screen) {
    case tessarin_n64_runtime_gui_screen_main:
      if (state->row != 0 || state->rom_count <= 0) {
        return;
      }
      if (state->rom_unlisted[0] != '\0') {
        // From a stored choice past the list's cut: to either end of the list.
        state->rom_selected = step > 0 ? 0 : state->rom_count - 1;
        state->rom_unlisted[0] = '\0';
      } else {
        state->rom_selected = wrap(state->rom_selected + step, state->rom_count);
      }
      tessarin_n64_runtime_gui_set_status(state, "ROM SELECTED");
      failed = "ROM NOT SAVED";
      break;
    case tessarin_n64_runtime_gui_screen_controllers:
      if (state->row < 0 || state->row >= tessarin_n64_runtime_gui_controllers) {
        return;
      }
      state->controller_modes[state->row] = state->controller_modes[state->row] == tessarin_n64_runtime_gui_mode_custom
                                                ? tessarin_n64_runtime_gui_mode_auto
                                                : tessarin_n64_runtime_gui_mode_custom;
      tessarin_n64_runtime_gui_set_status(state, "CONTROLLER PROFILE CHANGED");
      failed = "CONTROLLER PROFILE NOT SAVED";
      break;
    case tessarin_n64_runtime_gui_screen_transfer: {
      if (state->row < 0 || state->row >= tessarin_n64_runtime_gui_slots) {
        return;
      }
      // OFF and the carts 1 to count, in a ring.
      const int choices = static_cast<int>(state->cart_catalog.count) + 1;
      std::uint32_t &cart = state->slot_carts[state->row];
      const int current = cart < static_cast<std::uint32_t>(choices) ? static_cast<int>(cart) : 0;
      cart = static_cast<std::uint32_t>(wrap(current + step, choices));
      tessarin_n64_runtime_gui_set_status(state, "TRANSFER CART SELECTED");
      failed = "TRANSFER CART NOT SAVED";
      break;
    }
    default:
      return;
  }
  save(state, failed);
}

bool tessarin_n64_runtime_gui_handle_event(tessarin_n64_runtime_gui_state *state, const SDL_Event *event) {
  if (state == nullptr || event == nullptr) {
    return false;
  }
  switch (event->type) {
    case SDL_JOYDEVICEADDED:
      tessarin_n64_runtime_gui_open_joysticks(state);
      return false;
    case SDL_JOYDEVICEREMOVED:
      joystick_removed(state, event->jdevice.which);
      return false;
    case SDL_QUIT:
      return true;
    default:
      break;
  }
  switch (state->screen) {
    case tessarin_n64_runtime_gui_screen_main:
      return main_screen_event(state, event);
    case tessarin_n64_runtime_gui_screen_controllers:
    case tessarin_n64_runtime_gui_screen_transfer:
      list_screen_event(state, event);
      return false;
    case tessarin_n64_runtime_gui_screen_capture:
      capture_screen_event(state, event);
      return false;
    case tessarin_n64_runtime_gui_screen_hotkeys:
      hotkey_screen_event(state, event);
      return false;
    default:
      return false;
  }
}

namespace {

// The whole magnification for the display the window opens on (centred
// on the first display).
int window_factor() {
  SDL_Rect bounds{};
  const bool known = SDL_GetDisplayBounds(0, &bounds) == 0;
  const platform::display_metrics display =
      known ? platform::display_metrics_at(bounds.x + bounds.w / 2, bounds.y + bounds.h / 2)
            : platform::display_metrics_at(0, 0);
  return tessarin_n64_runtime_menu_window_factor(window_size, display);
}

}  // namespace

int tessarin_n64_runtime_gui_run(const char *program_path, const char *screenshot_path, int preset) {
  (void)program_path;
  // About 400 KiB of paths: too much for the stack.
  std::unique_ptr<tessarin_n64_runtime_gui_state> owned(new (std::nothrow) tessarin_n64_runtime_gui_state);
  if (owned == nullptr) {
    std::fprintf(stderr, "N64 Runtime GUI: out of memory\n");
    return tessarin_n64_runtime_gui_exit_sdl_init;
  }
  tessarin_n64_runtime_gui_state *state = owned.get();
  tessarin_n64_runtime_gui_prepare(state, preset, "roms");
  if (screenshot_path == nullptr) {
    tessarin_n64_runtime_gui_config_load(state, tessarin_n64_runtime_gui_config_file);
  }

  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "N64 Runtime GUI: SDL init failed: %s\n", SDL_GetError());
    SDL_Quit();
    return tessarin_n64_runtime_gui_exit_sdl_init;
  }
  tessarin_n64_runtime_gui_open_joysticks(state);
  const Uint32 visibility = screenshot_path == nullptr ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
  // The shown window grows with the display's scale and the canvas is drawn
  // magnified into it; a smoke screen stays the canvas pixel for pixel.
  const int factor = screenshot_path == nullptr ? window_factor() : 1;
  SDL_Window *window = SDL_CreateWindow("TESSARIN EMULATOR - N64 Runtime", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, window_size * factor, window_size * factor,
                                        visibility);
  if (window == nullptr) {
    std::fprintf(stderr, "N64 Runtime GUI: window failed: %s\n", SDL_GetError());
    tessarin_n64_runtime_gui_close_joysticks(state);
    SDL_Quit();
    return tessarin_n64_runtime_gui_exit_window;
  }
  if (screenshot_path == nullptr) {
    SDL_RaiseWindow(window);
    SDL_SetWindowInputFocus(window);
  }
  // The dummy video driver has no native window: a GPU renderer there (a
  // Direct3D device handed no window) can draw nowhere and reads back black.
  const char *video = SDL_GetCurrentVideoDriver();
  const bool windowless = video != nullptr && std::strcmp(video, "dummy") == 0;
  SDL_Renderer *renderer =
      windowless ? nullptr : SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer == nullptr) {
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (renderer == nullptr) {
    std::fprintf(stderr, "N64 Runtime GUI: renderer failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(window);
    tessarin_n64_runtime_gui_close_joysticks(state);
    SDL_Quit();
    return tessarin_n64_runtime_gui_exit_renderer;
  }
  if (factor != 1) {
    (void)SDL_RenderSetScale(renderer, static_cast<float>(factor), static_cast<float>(factor));
  }

  int code = 0;
  if (screenshot_path != nullptr) {
    // Read back before presenting: after a present the back buffer's
    // content is undefined.
    tessarin_n64_runtime_gui_draw(renderer, state);
    if (screenshot(renderer, screenshot_path) != 0) {
      std::fprintf(stderr, "N64 Runtime GUI: screenshot failed: %s\n", SDL_GetError());
      code = tessarin_n64_runtime_gui_exit_screenshot;
    }
  } else {
    tessarin_n64_runtime_gui_draw_current(renderer, state);
    event_loop(state, renderer);
    if (!save(state, nullptr)) {
      code = tessarin_n64_runtime_gui_exit_save;
    }
  }
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  tessarin_n64_runtime_gui_close_joysticks(state);
  SDL_Quit();
  if (screenshot_path != nullptr && code == 0) {
    std::printf("N64 Runtime GUI: screenshot saved to %s\n", screenshot_path);
  }
  return code;
}

bool tessarin_n64_runtime_gui_dispatch(int argc, char **argv, int *exit_code) {
  const tessarin_n64_runtime_gui_entry entry = tessarin_n64_runtime_gui_entry_match(argc, argv);
  int code = 0;
  switch (entry.action) {
    case tessarin_n64_runtime_gui_action::none:
      return false;
    case tessarin_n64_runtime_gui_action::config_load_test:
      code = tessarin_n64_runtime_gui_config_load_test();
      break;
    case tessarin_n64_runtime_gui_action::menu:
      code = tessarin_n64_runtime_gui_run(argc > 0 ? argv[0] : nullptr, entry.screenshot_path, entry.preset);
      break;
  }
  if (exit_code != nullptr) {
    *exit_code = code;
  }
  return true;
}
