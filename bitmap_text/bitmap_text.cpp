/*
 * Draws text onto an SDL renderer in a 5x7 bitmap font, one filled scale x scale square per lit
 * cell. Each byte is upper-cased and looked up in the font record, falling back to its unknown
 * glyph. The fitting routine counts how many 6-cell advances fit into max_width, cuts a longer
 * text into a stack buffer ending in '>', and hands it to the drawing routine.
 */
#include "bitmap_text/bitmap_text.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

namespace {

constexpr int glyph_columns = 5;
constexpr int glyph_rows = 7;
constexpr int advance_cells = 6;
constexpr std::size_t fit_buffer_size = 256;

bool glyph_empty(const tessarin_bitmap_glyph &glyph) {
  return std::all_of(glyph.begin(), glyph.end(), [](std::uint8_t row) { return row == 0; });
}

const tessarin_bitmap_glyph &choose_glyph(const tessarin_bitmap_font &font, unsigned char byte) {
  // Upper-casing as toupper does in the "C" locale, without depending on one.
  const unsigned code = (byte >= 'a' && byte <= 'z') ? byte - ('a' - 'A') : byte;
  if (code >= font.glyphs->size()) {
    return *font.unknown;
  }
  // The space is taken from the font's blank glyph before the emptiness test, which would
  // otherwise turn an empty space entry into the unknown glyph.
  if (code == ' ') {
    return *font.blank;
  }
  const tessarin_bitmap_glyph &glyph = (*font.glyphs)[code];
  return glyph_empty(glyph) ? *font.unknown : glyph;
}

bool fits_int(long long value) { return value >= INT_MIN && value <= INT_MAX; }

}  // namespace

void tessarin_bitmap_text_draw(const tessarin_bitmap_font &font, SDL_Renderer *renderer, int x, int y, const char *text,
                               int scale, std::uint32_t colour) {
  if (renderer == nullptr) {
    return;
  }
  SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(colour & 0xFF), static_cast<Uint8>((colour >> 8) & 0xFF),
                         static_cast<Uint8>((colour >> 16) & 0xFF), static_cast<Uint8>(colour >> 24));
  if (text == nullptr || scale <= 0) {
    return;
  }
  // Pen positions in 64 bits: a long text at a large scale runs off the int
  // range, and nothing out there is visible anyway.
  long long pen_x = x;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; ++p) {
    const tessarin_bitmap_glyph &glyph = choose_glyph(font, *p);
    for (int row = 0; row < glyph_rows; ++row) {
      for (int column = 0; column < glyph_columns; ++column) {
        // Bit 4 is the leftmost column: a row of 0x11 lights columns 0 and 4.
        if ((glyph[static_cast<std::size_t>(row)] & (1U << (4 - column))) == 0) {
          continue;
        }
        const long long cell_x = pen_x + static_cast<long long>(column) * scale;
        const long long cell_y = static_cast<long long>(y) + static_cast<long long>(row) * scale;
        if (!fits_int(cell_x) || !fits_int(cell_y)) {
          continue;
        }
        const SDL_Rect cell{static_cast<int>(cell_x), static_cast<int>(cell_y), scale, scale};
        SDL_RenderFillRect(renderer, &cell);
      }
    }
    pen_x += static_cast<long long>(advance_cells) * scale;
    if (pen_x > INT_MAX) {
      return;
    }
  }
}

void tessarin_bitmap_text_draw_fit(const tessarin_bitmap_font &font, SDL_Renderer *renderer, int x, int y,
                                   const char *text, int scale, std::uint32_t colour, int max_width) {
  if (max_width <= 0 || scale <= 0) {
    return;
  }
  // In 64 bits so 6 x scale cannot overflow; for example max_width 100 and scale 2 give 100 / 12 =
  // 8 characters.
  const long long capacity = max_width / (static_cast<long long>(advance_cells) * scale);
  if (capacity == 0) {
    return;
  }
  if (text == nullptr) {
    text = "";
  }
  const std::size_t length = std::strlen(text);
  const std::size_t room = static_cast<std::size_t>(capacity);
  // With room 8, a text of 8 characters is drawn whole only when fit_when_equal is set; otherwise
  // it is cut to 7 characters and '>'.
  if (font.fit_when_equal ? length <= room : length < room) {
    tessarin_bitmap_text_draw(font, renderer, x, y, text, scale, colour);
    return;
  }
  // Reaching here means length >= room, so memcpy never reads past the text; the cap keeps n and
  // its terminator inside the buffer.
  const std::size_t n = std::min(room, fit_buffer_size - 1);
  char buffer[fit_buffer_size];
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  // With room 1 the only character becomes '>' under mark_single, else it stays as it is.
  if (n > 1 || font.mark_single) {
    buffer[n - 1] = '>';
  }
  tessarin_bitmap_text_draw(font, renderer, x, y, buffer, scale, colour);
}
