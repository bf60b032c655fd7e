// The one drawing routine behind both bitmap-text variants (GB menu and N64
// setup menu). A variant is a font record: its glyph table and two fitting
// choices; nothing else differs.
#pragma once

#include "bitmap_text/bitmap_font.h"

#include <SDL.h>

#include <cstdint>

struct tessarin_bitmap_font {
  const tessarin_bitmap_glyph_table *glyphs;
  const tessarin_bitmap_glyph *unknown;  // codes above 95 and absent glyphs
  const tessarin_bitmap_glyph *blank;    // the space character
  bool fit_when_equal;                   // a text exactly as long as the capacity is drawn whole
  bool mark_single;                      // with room for one character, that character is '>'
};

// One filled scale x scale square per lit cell; the pen advances 6 cells per
// character. The draw colour is left at `colour` (0xAABBGGRR).
void tessarin_bitmap_text_draw(const tessarin_bitmap_font &font, SDL_Renderer *renderer, int x, int y, const char *text,
                               int scale, std::uint32_t colour);
// Draws what fits into max_width, marking a cut text with a final '>'.
void tessarin_bitmap_text_draw_fit(const tessarin_bitmap_font &font, SDL_Renderer *renderer, int x, int y,
                                   const char *text, int scale, std::uint32_t colour, int max_width);
