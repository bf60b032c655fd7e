/*
 * Draws one line of menu text with a single constant bitmap font. The font is built at compile
 * time from the shared glyph table plus this file's own unknown and blank glyphs, and both calls
 * pass it to the shared bitmap text routines unchanged.
 */
#include "gb_runtime/sdl_text.h"

#include "bitmap_text/bitmap_text.h"

namespace {

constexpr tessarin_bitmap_glyph_table glyphs = tessarin_bitmap_glyph_table_without("");
// A question mark under a full top bar, so a missing glyph never reads as '?'.
constexpr tessarin_bitmap_glyph unknown = {0x1F, 0x11, 0x05, 0x02, 0x04, 0x00, 0x04};
// Value-initialised, so every row of this glyph is zero.
constexpr tessarin_bitmap_glyph blank = {};

// The font holds only the addresses of the three constants above, which have static storage in
// this unit, so it stays valid for every draw call.
constexpr tessarin_bitmap_font font = {&glyphs, &unknown, &blank, false, false};

}  // namespace

void tessarin_gb_runtime_sdl_draw_text(SDL_Renderer *renderer, int x, int y, const char *text, int scale,
                                       std::uint32_t colour) {
  tessarin_bitmap_text_draw(font, renderer, x, y, text, scale, colour);
}

void tessarin_gb_runtime_sdl_draw_text_fit(SDL_Renderer *renderer, int x, int y, const char *text, int scale,
                                           std::uint32_t colour, int max_width) {
  tessarin_bitmap_text_draw_fit(font, renderer, x, y, text, scale, colour, max_width);
}
