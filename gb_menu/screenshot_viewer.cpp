/*
 * Runs the screenshot viewer. `open` scans the screenshot folder for .bmp names, sorts them and
 * starts on the last one. `run` then waits for SDL events, passes each to `handle_event`, redraws
 * only when the returned action asks for it, and returns on `leave`. Keydowns go to `handle_key`
 * and pad events to `handle_pad`; both change the same viewer state (`index`, `box_open`, `yes`,
 * `message`) through the shared `step`, `confirm` and `close_box`, so the two input paths behave
 * alike. Each draw reads the current file from disk again and places it with the placement helper.
 */
#include "gb_menu/screenshot_viewer.h"

#include <cstdio>
#include <cstring>

#include "gb_menu/menu_draw.h"
#include "gb_menu/menu_input.h"
#include "gb_runtime/file_util.h"
#include "gb_runtime/key_config.h"
#include "gb_runtime/string_util.h"

namespace {

constexpr std::uint32_t title_colour = TESSARIN_GB_RUNTIME_MENU_TITLE_COLOUR;
constexpr std::uint32_t dim_colour = TESSARIN_GB_RUNTIME_MENU_DIM_COLOUR;
constexpr std::uint32_t label_colour = TESSARIN_GB_RUNTIME_MENU_LABEL_COLOUR;
constexpr std::uint32_t value_colour = TESSARIN_GB_RUNTIME_MENU_VALUE_COLOUR;

// The picture area is 416 x 294 pixels, starting 88 pixels down; placement centres pictures in it
// on a 480-wide screen.
constexpr int area_width = 416;
constexpr int area_height = 294;
constexpr int area_top = 88;

// Each button is one bit of the mask the key-config lookups return, so one AND tests several
// buttons at once.
constexpr std::uint8_t button_right = 1u << TESSARIN_GB_RUNTIME_KEY_RIGHT;
constexpr std::uint8_t button_left = 1u << TESSARIN_GB_RUNTIME_KEY_LEFT;
constexpr std::uint8_t button_up = 1u << TESSARIN_GB_RUNTIME_KEY_UP;
constexpr std::uint8_t button_down = 1u << TESSARIN_GB_RUNTIME_KEY_DOWN;
constexpr std::uint8_t button_a = 1u << TESSARIN_GB_RUNTIME_KEY_A;
constexpr std::uint8_t directions = button_right | button_left | button_up | button_down;

using action = tessarin_gb_runtime_viewer_action;

void set_message(tessarin_gb_runtime_screenshot_viewer *viewer, const char *text) {
  (void)tessarin_gb_runtime_copy_text(viewer->message, sizeof(viewer->message), text);
}

bool escape_pressed(const tessarin_gb_runtime_screenshot_viewer *viewer, const SDL_Event *event) {
  return tessarin_gb_runtime_menu_escape_pressed(viewer->escape_key, event);
}

// Every way of closing the box other than a confirmed delete counts as a cancel, so the message
// always says so.
action close_box(tessarin_gb_runtime_screenshot_viewer *viewer) {
  viewer->box_open = false;
  set_message(viewer, "DELETE CANCELED");
  return action::redraw;
}

// Wraps at both ends: with 3 entries, going back from index 0 gives (0 + 3 - 1) % 3 = 2, and going
// forward from 2 gives 0. Adding count before subtracting keeps the unsigned index from going
// below zero. An empty list leaves the index as it is.
void step(tessarin_gb_runtime_screenshot_viewer *viewer, bool forward) {
  const unsigned count = viewer->list.count;
  if (count == 0) {
    return;
  }
  viewer->index = forward ? (viewer->index + 1) % count : (viewer->index + count - 1) % count;
}

action confirm(tessarin_gb_runtime_screenshot_viewer *viewer) {
  // Only a selected YES deletes; NO closes the box as a cancel.
  if (!viewer->yes) {
    return close_box(viewer);
  }
  char path[512];
  // The order of the short-circuit matters. The index is range-checked before the entry is read,
  // the name must make a valid path before anything is unlinked, and the list entry is removed
  // only once the file itself is gone.
  const bool deleted = viewer->index < viewer->list.count &&
                       screenshot_path_from_filename(viewer->list.entries[viewer->index], path) &&
                       tessarin_gb_runtime_unlink(path) == 0;
  if (deleted) {
    tessarin_gb_runtime_choice_list_remove_at(&viewer->list, viewer->index);
    // Removing the last entry leaves the index past the end, so it moves back to the new last
    // entry, or to 0 when the list is now empty. For example, count 3 and index 2 become count 2
    // and index 1.
    if (viewer->index >= viewer->list.count) {
      viewer->index = viewer->list.count > 0 ? viewer->list.count - 1 : 0;
    }
    set_message(viewer, "DELETED");
  } else {
    set_message(viewer, "DELETE FAILED");
  }
  viewer->box_open = false;
  return action::redraw;
}

action handle_key(tessarin_gb_runtime_screenshot_viewer *viewer, const SDL_Event *event) {
  // Auto-repeated keydowns are dropped, so a held key acts only once.
  if (event->key.repeat != 0) {
    return action::none;
  }
  const std::int32_t key = event->key.keysym.sym;
  // The key may also be bound to a slot 1 button. Without a binding list the mask stays 0, and
  // only the fixed keys below work.
  const std::uint8_t mask =
      viewer->keys != nullptr ? tessarin_gb_runtime_key_config_button_for_key(viewer->keys, key) : 0;
  const bool enter = key == SDLK_RETURN || key == SDLK_KP_ENTER;
  // Escape is tested before the empty-list check, so with the box open it closes the box instead
  // of leaving.
  if (key == SDLK_ESCAPE) {
    return viewer->box_open ? close_box(viewer) : action::leave;
  }
  // With nothing to show, any other key leaves, which matches the "PRESS ANY BUTTON" prompt.
  if (viewer->list.count == 0) {
    return action::leave;
  }
  if (viewer->box_open) {
    if (escape_pressed(viewer, event)) {
      return close_box(viewer);
    }
    // There are only two choices, so any direction flips between YES and NO.
    const bool arrow = key == SDLK_LEFT || key == SDLK_RIGHT || key == SDLK_UP || key == SDLK_DOWN;
    if (arrow || (mask & directions) != 0) {
      viewer->yes = !viewer->yes;
      return action::redraw;
    }
    if (enter || (mask & button_a) != 0) {
      return confirm(viewer);
    }
    return action::redraw;
  }
  // Outside the box, the escape binding, Enter and A all return to the menu.
  if (escape_pressed(viewer, event) || enter || (mask & button_a) != 0) {
    return action::leave;
  }
  if (key == SDLK_DELETE || key == SDLK_BACKSPACE || key == SDLK_d) {
    // Opening the box always selects NO first, so one extra Enter or A cancels instead of
    // deleting.
    viewer->box_open = true;
    viewer->yes = false;
    set_message(viewer, "CONFIRM DELETE");
    return action::redraw;
  }
  // Left and up go back, right and down go forward, whether they come from arrow keys or from
  // bound pad directions.
  if (key == SDLK_LEFT || key == SDLK_UP || (mask & (button_left | button_up)) != 0) {
    step(viewer, false);
    return action::redraw;
  }
  if (key == SDLK_RIGHT || key == SDLK_DOWN || (mask & (button_right | button_down)) != 0) {
    step(viewer, true);
    return action::redraw;
  }
  return action::none;
}

// Only the escape binding counts for an event that presses no slot button.
action escape_only(tessarin_gb_runtime_screenshot_viewer *viewer, const SDL_Event *event) {
  if (!escape_pressed(viewer, event)) {
    return action::none;
  }
  // With the box open, the escape binding cancels it. Otherwise, or when the list is empty, it
  // leaves the viewer.
  if (viewer->list.count == 0 || !viewer->box_open) {
    return action::leave;
  }
  return close_box(viewer);
}

// Works like `handle_key` for pad events, but with no fixed keys: only the binding list decides
// which button was pressed. Releases and unbound inputs fall back to `escape_only`, so the escape
// binding can still act on them.
action handle_pad(tessarin_gb_runtime_screenshot_viewer *viewer, const SDL_Event *event) {
  bool pressed = false;
  std::uint8_t mask = 0;
  if (viewer->keys != nullptr) {
    mask = tessarin_gb_runtime_key_config_button_for_event(viewer->keys, event, &pressed);
  }
  if (!pressed || mask == 0) {
    return escape_only(viewer, event);
  }
  if (viewer->list.count == 0) {
    return action::leave;
  }
  if (viewer->box_open) {
    if (escape_pressed(viewer, event)) {
      return close_box(viewer);
    }
    if ((mask & directions) != 0) {
      viewer->yes = !viewer->yes;
      return action::redraw;
    }
    if ((mask & button_a) != 0) {
      return confirm(viewer);
    }
    return action::redraw;
  }
  if (escape_pressed(viewer, event) || (mask & button_a) != 0) {
    return action::leave;
  }
  if ((mask & (button_left | button_up)) != 0) {
    step(viewer, false);
    return action::redraw;
  }
  if ((mask & (button_right | button_down)) != 0) {
    step(viewer, true);
    return action::redraw;
  }
  return action::none;
}

// Reads the BMP from disk on every call. The size is taken before the surface is freed because
// placement needs it after the texture is made. The texture is destroyed right after copying, so
// nothing is kept between frames.
void draw_picture(SDL_Renderer *renderer, const char *path) {
  SDL_Texture *texture = nullptr;
  int width = 0;
  int height = 0;
  SDL_RWops *stream = SDL_RWFromFile(path, "rb");
  if (stream != nullptr) {
    // Passing 1 makes SDL close the stream whether loading succeeds or not.
    SDL_Surface *surface = SDL_LoadBMP_RW(stream, 1);
    if (surface != nullptr) {
      width = surface->w;
      height = surface->h;
      texture = SDL_CreateTextureFromSurface(renderer, surface);
      SDL_FreeSurface(surface);
    }
  }
  // Any failure, whether the file won't open, the BMP won't load or no texture is made, draws the
  // same text in place of the picture.
  if (texture == nullptr) {
    tessarin_gb_runtime_app_draw_text(renderer, 86, 208, "LOAD FAILED", 3, label_colour);
    return;
  }
  const SDL_Rect destination = tessarin_gb_runtime_screenshot_viewer_placement(width, height);
  SDL_RenderCopy(renderer, texture, nullptr, &destination);
  SDL_DestroyTexture(texture);
}

}  // namespace

bool screenshot_path_from_filename(const char *name, char out[512]) {
  // Names with a '/' or '\\' are refused, so only a single name component is joined to the prefix.
  if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr) {
    return false;
  }
  static constexpr char prefix[] = "screenshot/";
  const std::size_t length = std::strlen(name);
  // sizeof(prefix) is 12 and counts the NUL. A name of 500 characters fits exactly (a
  // 511-character path plus NUL); 501 fails.
  if (length + sizeof(prefix) > 512) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, prefix, sizeof(prefix) - 1);
  // Copies length + 1 bytes, so the name's own NUL ends the path.
  std::memcpy(out + sizeof(prefix) - 1, name, length + 1);
  return true;
}

SDL_Rect tessarin_gb_runtime_screenshot_viewer_placement(int width, int height) {
  if (width <= 0 || height <= 0) {
    // A zero or negative size is returned unscaled, at the top of the area.
    return SDL_Rect{(480 - width) / 2, area_top, width, height};
  }
  // Scales up by a whole number. A 160 x 144 picture gives across 416/160 = 2 and down 294/144 =
  // 2, so it is drawn at 320 x 288.
  const int across = area_width / width;
  const int down = area_height / height;
  const int factor = across < down ? across : down;
  int w = width * factor;
  int h = height * factor;
  if (factor == 0) {
    // Larger than the area: shrunk until it touches the area on the side
    // that limits it, keeping its aspect (the other side rounded down).
    const long long wide = static_cast<long long>(width) * area_height;
    const long long tall = static_cast<long long>(height) * area_width;
    // Comparing width*294 with height*416 finds the side that hits the area first, without
    // division; long long keeps the products from overflowing. For 832 x 300: 244608 >= 124800, so
    // w = 416 and h = 300*416/832 = 150.
    if (wide >= tall) {
      w = area_width;
      h = static_cast<int>(static_cast<long long>(height) * area_width / width);
    } else {
      w = static_cast<int>(static_cast<long long>(width) * area_height / height);
      h = area_height;
    }
    // Kept at least 1, so a very thin picture still gets a rectangle it can be drawn into.
    w = w > 0 ? w : 1;
    h = h > 0 ? h : 1;
  }
  // Centred across 480 pixels and within the area's height: 320 x 288 gives x = 80 and y = (294 -
  // 288)/2 + 88 = 91.
  return SDL_Rect{(480 - w) / 2, (area_height - h) / 2 + area_top, w, h};
}

void tessarin_gb_runtime_screenshot_viewer_open(tessarin_gb_runtime_screenshot_viewer *viewer,
                                                const std::int32_t *keys, std::int32_t escape_key) {
  // Zeroing first leaves an empty message, a closed box and NO selected before the fields below
  // are set.
  std::memset(viewer, 0, sizeof(*viewer));
  static constexpr const char *suffixes[] = {".bmp"};
  tessarin_gb_runtime_choice_list_scan_dir_for_suffixes(&viewer->list, TESSARIN_GB_RUNTIME_SCREENSHOT_FOLDER, suffixes,
                                                        1);
  tessarin_gb_runtime_choice_list_sort(&viewer->list);
  viewer->index = viewer->list.count > 0 ? viewer->list.count - 1 : 0;
  viewer->keys = keys;
  viewer->escape_key = escape_key;
  // The message's total is count plus left_out. For example, count 4 with left_out 2 reads "FIRST
  // 4 OF 6 SCREENSHOTS LISTED".
  if (viewer->list.left_out > 0) {
    std::snprintf(viewer->message, sizeof(viewer->message), "FIRST %u OF %u SCREENSHOTS LISTED", viewer->list.count,
                  viewer->list.count + viewer->list.left_out);
  } else {
    set_message(viewer, "SCREENSHOT/ STORES SELF MODE CAPTURES");
  }
}

tessarin_gb_runtime_viewer_action tessarin_gb_runtime_screenshot_viewer_handle_event(
    tessarin_gb_runtime_screenshot_viewer *viewer, SDL_Window *window, const SDL_Event *event) {
  const std::uint32_t type = event->type;
  // Quit always leaves. Device hot-plug goes to the key config, keydowns and pad events go to
  // their handlers, and anything else is checked only for the escape binding.
  if (type == SDL_QUIT) {
    return action::leave;
  }
  if (type == SDL_WINDOWEVENT) {
    const std::uint8_t id = event->window.event;
    // On being shown, restored or focused, the window is raised and text input is stopped, so no
    // text-input events arrive while the viewer runs.
    if (id == SDL_WINDOWEVENT_SHOWN || id == SDL_WINDOWEVENT_RESTORED || id == SDL_WINDOWEVENT_FOCUS_GAINED) {
      if (window != nullptr) {
        SDL_RaiseWindow(window);
      }
      SDL_StopTextInput();
      return action::none;
    }
    return escape_only(viewer, event);
  }
  if (type == SDL_JOYDEVICEADDED || type == SDL_JOYDEVICEREMOVED || type == SDL_CONTROLLERDEVICEADDED ||
      type == SDL_CONTROLLERDEVICEREMOVED) {
    tessarin_gb_runtime_key_config_handle_device_event(event);
    return action::none;
  }
  if (type == SDL_KEYDOWN) {
    return handle_key(viewer, event);
  }
  if (tessarin_gb_runtime_menu_is_pad_event(type)) {
    return handle_pad(viewer, event);
  }
  return escape_only(viewer, event);
}

void tessarin_gb_runtime_screenshot_viewer_draw(SDL_Renderer *renderer,
                                                const tessarin_gb_runtime_screenshot_viewer *viewer) {
  SDL_SetRenderDrawColor(renderer, 20, 24, 28, 255);
  SDL_RenderClear(renderer);
  tessarin_gb_runtime_app_draw_text(renderer, 22, 20, "SCREENSHOT VIEW", 3, title_colour);
  if (viewer->list.count == 0) {
    tessarin_gb_runtime_app_draw_text(renderer, 86, 208, "NO SCREENSHOTS", 3, label_colour);
    tessarin_gb_runtime_app_draw_text(renderer, 86, 258, "PRESS ANY BUTTON", 2, dim_colour);
    SDL_RenderPresent(renderer);
    return;
  }
  // The index is limited to the last entry again, so an out-of-range value can't read past the
  // list.
  const unsigned index = viewer->index < viewer->list.count ? viewer->index : viewer->list.count - 1;
  const char *name = viewer->list.entries[index];
  char path[512];
  if (screenshot_path_from_filename(name, path)) {
    draw_picture(renderer, path);
  } else {
    tessarin_gb_runtime_app_draw_text(renderer, 86, 208, "LOAD FAILED", 3, label_colour);
  }
  char counter[64];
  // Shown counting from 1: index 0 of 5 entries reads "1/5".
  std::snprintf(counter, sizeof(counter), "%u/%u", index + 1, viewer->list.count);
  tessarin_gb_runtime_app_draw_text(renderer, 22, 398, counter, 2, label_colour);
  tessarin_gb_runtime_app_draw_text_fit(renderer, 116, 402, name, 1, value_colour, 342);
  if (viewer->message[0] != '\0') {
    tessarin_gb_runtime_app_draw_text_fit(renderer, 22, 424, viewer->message, 1, dim_colour, 436);
  }
  // Drawn after the picture and text, so the box covers them.
  if (viewer->box_open) {
    const SDL_Rect box{48, 160, 384, 150};
    SDL_SetRenderDrawColor(renderer, 8, 12, 16, 235);
    SDL_RenderFillRect(renderer, &box);
    SDL_SetRenderDrawColor(renderer, 86, 162, 126, 255);
    SDL_RenderDrawRect(renderer, &box);
    tessarin_gb_runtime_app_draw_text(renderer, 90, 190, "DELETE FILE", 4, title_colour);
    if (viewer->yes) {
      tessarin_gb_runtime_app_draw_text(renderer, 112, 254, "> YES", 3, value_colour);
      tessarin_gb_runtime_app_draw_text(renderer, 270, 254, "  NO", 3, label_colour);
    } else {
      tessarin_gb_runtime_app_draw_text(renderer, 112, 254, "  YES", 3, label_colour);
      tessarin_gb_runtime_app_draw_text(renderer, 270, 254, "> NO", 3, value_colour);
    }
  }
  tessarin_gb_runtime_app_draw_text(renderer, 22, 452, "ARROWS CHANGE   DEL DELETE   ENTER ESC MENU", 1, dim_colour);
  SDL_RenderPresent(renderer);
}

void tessarin_gb_runtime_screenshot_viewer_run(SDL_Renderer *renderer, SDL_Window *window, const std::int32_t *keys,
                                               std::int32_t escape_key) {
  // About 33 KB: kept off the stack of the caller's frame loop.
  static tessarin_gb_runtime_screenshot_viewer viewer;
  // `open` clears the static viewer on every run, so nothing carries over from an earlier run.
  tessarin_gb_runtime_screenshot_viewer_open(&viewer, keys, escape_key);
  tessarin_gb_runtime_screenshot_viewer_draw(renderer, &viewer);
  for (;;) {
    SDL_Event event;
    // SDL_WaitEvent returns 0 on error; the frame is redrawn and the wait is tried again.
    if (SDL_WaitEvent(&event) == 0) {
      tessarin_gb_runtime_screenshot_viewer_draw(renderer, &viewer);
      // A wait that keeps failing must not spin the processor.
      SDL_Delay(16);
      continue;
    }
    const tessarin_gb_runtime_viewer_action result =
        tessarin_gb_runtime_screenshot_viewer_handle_event(&viewer, window, &event);
    if (result == tessarin_gb_runtime_viewer_action::leave) {
      return;
    }
    // `none` skips drawing, so events that change nothing cause no repaint.
    if (result == tessarin_gb_runtime_viewer_action::redraw) {
      tessarin_gb_runtime_screenshot_viewer_draw(renderer, &viewer);
    }
  }
}
