// Bitmap text of the GB runtime menu: one line of 5x7 upper-case glyphs.
#pragma once

#include <SDL.h>

#include <cstdint>

// Draws `text` with its top-left corner at (x, y), each font cell `scale`
// pixels square, in `colour` packed 0xAABBGGRR.
void tessarin_gb_runtime_sdl_draw_text(SDL_Renderer *renderer, int x, int y, const char *text, int scale,
                                       std::uint32_t colour);
// As draw text, at most max_width / (6 * scale) characters: a text as long as
// that or longer is cut and ends in '>'.
void tessarin_gb_runtime_sdl_draw_text_fit(SDL_Renderer *renderer, int x, int y, const char *text, int scale,
                                           std::uint32_t colour, int max_width);
