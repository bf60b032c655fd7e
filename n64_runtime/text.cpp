#include "n64_runtime/text.h"

#include "bitmap_text/bitmap_text.h"

namespace {

// The setup menu's font has no '&', '+', ',', '[', '\' or ']'.
constexpr tessarin_bitmap_glyph_table glyphs = tessarin_bitmap_glyph_table_without("&+,[\\]");
// Space is its own all-zero entry; a missing glyph is drawn as '?'.
constexpr tessarin_bitmap_font font = {&glyphs, &glyphs['?'], &glyphs[' '], true, true};

}  // namespace

void tessarin_n64_runtime_gui_draw_text(SDL_Renderer *renderer, int x, int y, const char *text, int scale,
                                        std::uint32_t colour) {
  tessarin_bitmap_text_draw(font, renderer, x, y, text, scale, colour);
}

void tessarin_n64_runtime_gui_draw_text_fit(SDL_Renderer *renderer, int x, int y, const char *text, int scale,
                                            std::uint32_t colour, int max_width) {
  tessarin_bitmap_text_draw_fit(font, renderer, x, y, text, scale, colour, max_width);
}
