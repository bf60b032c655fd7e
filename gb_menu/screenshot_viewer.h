// The screenshot viewer: the BMP files of "screenshot", one at a time,
// stepped through and deleted after a confirmation.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "gb_menu/choice_list.h"

inline constexpr const char *TESSARIN_GB_RUNTIME_SCREENSHOT_FOLDER = "screenshot";

// One run's state.
struct tessarin_gb_runtime_screenshot_viewer {
  tessarin_gb_runtime_choice_list list;
  unsigned index;
  bool box_open;
  bool yes;
  char message[64];
  const std::int32_t *keys;  // slot 1 binding list, may be null
  std::int32_t escape_key;
};

// What one event asks of the viewer's loop.
enum class tessarin_gb_runtime_viewer_action { none, redraw, leave };

// Runs the viewer until the user leaves. `keys` may be null.
void tessarin_gb_runtime_screenshot_viewer_run(SDL_Renderer *renderer, SDL_Window *window, const std::int32_t *keys,
                                               std::int32_t escape_key);

// Scans the folder and sets the opening state (the last name shown).
void tessarin_gb_runtime_screenshot_viewer_open(tessarin_gb_runtime_screenshot_viewer *viewer,
                                                const std::int32_t *keys, std::int32_t escape_key);

// One event; `window` (may be null) is raised on shown / restored / focus.
tessarin_gb_runtime_viewer_action tessarin_gb_runtime_screenshot_viewer_handle_event(
    tessarin_gb_runtime_screenshot_viewer *viewer, SDL_Window *window, const SDL_Event *event);

// One frame, presented.
void tessarin_gb_runtime_screenshot_viewer_draw(SDL_Renderer *renderer,
                                                const tessarin_gb_runtime_screenshot_viewer *viewer);

// Where a w x h picture goes in the 416 x 294 area at y 88, centred: scaled
// up by the largest whole factor that fits, or, when it is larger than the
// area, shrunk into it with its aspect kept.
SDL_Rect tessarin_gb_runtime_screenshot_viewer_placement(int width, int height);

// "screenshot/<name>" into `out`; false for an empty name, one with a
// separator, or one that does not fit (then `out` is cleared).
bool screenshot_path_from_filename(const char *name, char out[512]);
