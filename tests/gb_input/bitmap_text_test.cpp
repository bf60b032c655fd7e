// Both bitmap-text variants drawn on SDL's software renderer into a surface
// whose pixels are read back.
#include <gtest/gtest.h>

#include <SDL.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gb_runtime/sdl_text.h"
#include "n64_runtime/text.h"

namespace {

using rows = std::array<std::uint8_t, 7>;

// Pairs a name with one library's draw and fit entry points, called as (renderer, x, y, text,
// scale, colour) with fit adding a maximum width. gb marks the variant with its own unknown glyph
// and the extra punctuation "&+,[\]".
struct variant {
  const char *name;
  void (*draw)(SDL_Renderer *, int, int, const char *, int, std::uint32_t);
  void (*fit)(SDL_Renderer *, int, int, const char *, int, std::uint32_t, int);
  bool gb;
};

const variant variants[] = {
    {"gb", tessarin_gb_runtime_sdl_draw_text, tessarin_gb_runtime_sdl_draw_text_fit, true},
    {"n64", tessarin_n64_runtime_gui_draw_text, tessarin_n64_runtime_gui_draw_text_fit, false},
};

constexpr std::uint32_t white = 0xFFFFFFFF;

// A surface-backed software renderer, cleared to opaque black.
class canvas {
 public:
  canvas(int width, int height) {
    // RGBA32 stores bytes in R, G, B, A order on either endianness, which pixel() and the colour
    // checks rely on.
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    renderer_ = surface_ != nullptr ? SDL_CreateSoftwareRenderer(surface_) : nullptr;
    if (renderer_ != nullptr) {
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      SDL_RenderClear(renderer_);
    }
  }
  ~canvas() {
    if (renderer_ != nullptr) {
      SDL_DestroyRenderer(renderer_);
    }
    if (surface_ != nullptr) {
      SDL_FreeSurface(surface_);
    }
  }
  canvas(const canvas &) = delete;
  canvas &operator=(const canvas &) = delete;

  SDL_Renderer *renderer() const { return renderer_; }

  // RGBA bytes of one pixel.
  std::array<std::uint8_t, 4> pixel(int x, int y) const {
    // Flushing pushes batched draw commands into the surface before its memory is read.
    SDL_RenderFlush(renderer_);
    const auto *row = static_cast<const std::uint8_t *>(surface_->pixels) + y * surface_->pitch;
    return {row[x * 4], row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3]};
  }
  // Any pixel other than opaque black counts as lit.
  bool lit(int x, int y) const { return pixel(x, y) != std::array<std::uint8_t, 4>{0, 0, 0, 255}; }

  int lit_count() const {
    int count = 0;
    for (int y = 0; y < surface_->h; ++y) {
      for (int x = 0; x < surface_->w; ++x) {
        count += lit(x, y) ? 1 : 0;
      }
    }
    return count;
  }

  // Returns the whole buffer including row padding; equal-sized canvases compare equal only if the
  // same pixels were drawn.
  std::vector<std::uint8_t> bytes() const {
    SDL_RenderFlush(renderer_);
    const auto *first = static_cast<const std::uint8_t *>(surface_->pixels);
    return {first, first + surface_->h * surface_->pitch};
  }

  // The 5x7 cell rows of the character whose cell starts at (x, y); every
  // cell must be lit or unlit as a whole.
  rows read(int x, int y, int scale) const {
    // Each cell is sampled at its top-left pixel, and bit 4 is the leftmost column, so a row of
    // 0x0E means columns 1 to 3 are lit.
    rows out{};
    for (int r = 0; r < 7; ++r) {
      for (int c = 0; c < 5; ++c) {
        const bool on = lit(x + c * scale, y + r * scale);
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) {
            EXPECT_EQ(lit(x + c * scale + dx, y + r * scale + dy), on) << "cell " << r << "," << c << " is torn";
          }
        }
        if (on) {
          out[static_cast<std::size_t>(r)] |= static_cast<std::uint8_t>(1U << (4 - c));
        }
      }
    }
    return out;
  }

 private:
  SDL_Surface *surface_ = nullptr;
  SDL_Renderer *renderer_ = nullptr;
};

// Rows of one character drawn alone at scale 1; also checks that nothing
// spills into the gap column or below the cell.
rows glyph_of(const variant &v, unsigned char code) {
  // The 8x9 canvas leaves a dark border around the 5x7 cell at (1,1), plus columns 6 and 7 where
  // the gap after a character would fall.
  canvas c(8, 9);
  const char text[2] = {static_cast<char>(code), '\0'};
  v.draw(c.renderer(), 1, 1, text, 1, white);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 8; ++x) {
      if (x < 1 || x > 5 || y < 1 || y > 7) {
        EXPECT_FALSE(c.lit(x, y)) << v.name << " code " << int{code} << " draws outside its cell";
      }
    }
  }
  return c.read(1, 1, 1);
}

// Rows printed as "0E 11 ..." so a failing comparison shows readable bitmaps.
std::string hex(const rows &r) {
  std::string out;
  char part[4];
  for (std::uint8_t row : r) {
    std::snprintf(part, sizeof part, "%02X ", row);
    out += part;
  }
  return out;
}

TEST(BitmapText, TellingRows) {
  const std::map<char, rows> telling = {
      {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
      {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}}, {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
      {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
  };
  for (const variant &v : variants) {
    for (const auto &[code, expected] : telling) {
      EXPECT_EQ(hex(glyph_of(v, static_cast<unsigned char>(code))), hex(expected)) << v.name << " '" << code << "'";
    }
    // The GB variant has its own unknown glyph, while the n64 variant draws '?' for any unknown
    // byte.
    const rows unknown = v.gb ? rows{0x1F, 0x11, 0x05, 0x02, 0x04, 0x00, 0x04} : telling.at('?');
    EXPECT_EQ(hex(glyph_of(v, '~')), hex(unknown)) << v.name;
  }
}

// Bytes 1 to 255 are checked in turn, with 0x7F giving the reference unknown glyph. A space must
// be blank and lower case must match upper case. Each own character must be drawn, must differ
// from every other character, and must differ from the unknown glyph. Every other byte must draw
// the unknown glyph.
TEST(BitmapText, CoverageOfEveryByte) {
  const std::string both = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789()-./:<=>?_";
  const std::string gb_only = "&+,[\\]";
  for (const variant &v : variants) {
    const rows unknown = glyph_of(v, 0x7F);
    std::map<std::string, char> seen;
    for (int code = 1; code < 256; ++code) {
      const rows drawn = glyph_of(v, static_cast<unsigned char>(code));
      const char upper = static_cast<char>(code >= 'a' && code <= 'z' ? code - 32 : code);
      // The code < 128 test keeps bytes from 128 up out of the set, because they turn negative as
      // char and could never match anyway.
      const bool own = code < 128 && (both.find(upper) != std::string::npos ||
                                      (v.gb && gb_only.find(upper) != std::string::npos));
      if (code == ' ') {
        EXPECT_EQ(hex(drawn), hex(rows{})) << v.name << " space";
      } else if (!own) {
        EXPECT_EQ(hex(drawn), hex(unknown)) << v.name << " code " << code << " should be the unknown glyph";
      } else if (code >= 'a' && code <= 'z') {
        EXPECT_EQ(hex(drawn), hex(glyph_of(v, static_cast<unsigned char>(upper)))) << v.name << " " << upper;
      } else {
        // Each glyph of its own is drawn and tells itself from every other.
        EXPECT_NE(hex(drawn), hex(rows{})) << v.name << " '" << upper << "'";
        // '?' is exempt because it is the n64 variant's unknown glyph itself.
        if (upper != '?') {
          EXPECT_NE(hex(drawn), hex(unknown)) << v.name << " '" << upper << "'";
        }
        const auto [where, fresh] = seen.emplace(hex(drawn), upper);
        EXPECT_TRUE(fresh) << v.name << " '" << upper << "' looks like '" << where->second << "'";
      }
    }
    // Only upper-case own characters reach seen, and every one must be fresh, so this count proves
    // no own character fell through to another branch.
    EXPECT_EQ(seen.size(), both.size() + (v.gb ? gb_only.size() : 0)) << v.name;
  }
}

TEST(BitmapText, ScaleAdvanceAndColour) {
  for (const variant &v : variants) {
    canvas c(64, 40);
    v.draw(c.renderer(), 10, 20, "AA", 2, 0x80402010);
    EXPECT_EQ(hex(c.read(10, 20, 2)), hex(glyph_of(v, 'A')));
    EXPECT_EQ(hex(c.read(22, 20, 2)), hex(glyph_of(v, 'A'))) << "the second character starts 6 cells on";
    // Row 0 of 'A' is 0x0E. At scale 2, column 0 (x 10 to 11) and column 4 (x 18 to 19) stay dark,
    // while columns 1 to 3 (x 12 to 17) are lit; (13,21) lies inside the same 2x2 cell as (12,20).
    EXPECT_FALSE(c.lit(10, 20));
    EXPECT_TRUE(c.lit(12, 20));
    EXPECT_TRUE(c.lit(13, 21));
    EXPECT_TRUE(c.lit(16, 20));
    EXPECT_FALSE(c.lit(18, 20));
    EXPECT_EQ(c.lit_count(), 2 * 18 * 4) << "18 lit cells of 2x2 per A";
    // 0xAABBGGRR: red 0x10, green 0x20, blue 0x40, alpha 0x80 (no blending).
    EXPECT_EQ(c.pixel(12, 20), (std::array<std::uint8_t, 4>{0x10, 0x20, 0x40, 0x80}));
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_GetRenderDrawColor(c.renderer(), &r, &g, &b, &a);
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{0x10, 0x20, 0x40, 0x80}));

    // An empty text draws nothing and still sets the colour.
    canvas empty(16, 16);
    // Under 0xAABBGGRR, 0xFF0000FF is red 0xFF with alpha 0xFF.
    v.draw(empty.renderer(), 0, 0, "", 1, 0xFF0000FF);
    EXPECT_EQ(empty.lit_count(), 0);
    SDL_GetRenderDrawColor(empty.renderer(), &r, &g, &b, &a);
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{0xFF, 0, 0, 0xFF}));
  }
}

TEST(BitmapText, LowerCaseControlAndHighBytes) {
  for (const variant &v : variants) {
    canvas lower(120, 9);
    canvas upper(120, 9);
    v.draw(lower.renderer(), 1, 1, "abc xyz", 1, white);
    v.draw(upper.renderer(), 1, 1, "ABC XYZ", 1, white);
    EXPECT_EQ(lower.bytes(), upper.bytes()) << v.name;

    canvas odd(120, 9);
    // Each control byte, high byte and unmapped symbol takes one full cell, 6 pixels wide, holding
    // the unknown glyph; a newline does not break the line.
    v.draw(odd.renderer(), 1, 1, "A\nB\tC\x01\xff~{`", 1, white);
    const rows unknown = glyph_of(v, 0x7F);
    const char *expected = "A?B?C????";
    for (int i = 0; expected[i] != '\0'; ++i) {
      const rows want = expected[i] == '?' ? unknown : glyph_of(v, static_cast<unsigned char>(expected[i]));
      EXPECT_EQ(hex(odd.read(1 + 6 * i, 1, 1)), hex(want)) << v.name << " position " << i;
    }
  }
}

// Capacity is max_width / (6 * scale) rounded down, for example 65 / 6 = 10. The n64 variant draws
// a text of at most capacity characters whole, and otherwise draws capacity - 1 characters
// followed by '>'. The GB variant already cuts at exactly capacity, and at capacity 1 it draws the
// first character alone. A cut text never goes beyond 254 characters plus '>'.
TEST(BitmapText, FitRules) {
  const std::string ten = "ABCDEFGHIJ";
  const std::string long_text = std::string(150, 'M') + std::string(150, 'W');
  const std::string cut_254 = long_text.substr(0, 254) + ">";
  struct row {
    std::string text;
    int scale;
    int max_width;
    std::string gb;  // what the GB variant draws
    std::string n64;
  };
  const row rows_[] = {
      {ten, 1, 60, "ABCDEFGHI>", ten},       // capacity 10: GB cuts a text of exactly 10
      {ten, 1, 65, "ABCDEFGHI>", ten},       // still capacity 10
      {ten, 2, 120, "ABCDEFGHI>", ten},      // capacity 10 at scale 2
      {"ABCDEFGHI", 1, 60, "ABCDEFGHI", "ABCDEFGHI"},
      {ten + "K", 1, 60, "ABCDEFGHI>", "ABCDEFGHI>"},
      {ten, 1, 66, ten, ten},                // capacity 11
      {"AB", 1, 6, "A", ">"},                // capacity 1
      {"A", 1, 11, "A", "A"},
      {"AB", 2, 12, "A", ">"},
      {"", 1, 60, "", ""},
      {long_text, 1, 2400, long_text, long_text},  // capacity 400
      {long_text, 1, 1800, cut_254, long_text},    // capacity 300
      {long_text, 1, 1680, cut_254, cut_254},      // capacity 280
  };
  for (const variant &v : variants) {
    for (const row &r : rows_) {
      // There is room for 320 characters in one cell row, more than the 300-character text or any
      // cut output.
      const int width = 6 * r.scale * 320;
      canvas fitted(width, 7 * r.scale);
      canvas expected(width, 7 * r.scale);
      v.fit(fitted.renderer(), 0, 0, r.text.c_str(), r.scale, white, r.max_width);
      v.draw(expected.renderer(), 0, 0, (v.gb ? r.gb : r.n64).c_str(), r.scale, white);
      EXPECT_EQ(fitted.bytes(), expected.bytes())
          << v.name << ": " << r.text.size() << " characters, scale " << r.scale << ", width " << r.max_width;
    }
  }
}

// Every case leaves room for no character: a capacity of 0, a width that is not positive, or a
// scale that is not positive.
TEST(BitmapText, FitDrawsNothingWithoutRoom) {
  for (const variant &v : variants) {
    struct row {
      int scale;
      int max_width;
    };
    for (const row &r : {row{2, 11}, row{1, 5}, row{1, 0}, row{1, -60}, row{0, 60}, row{-1, 60}}) {
      canvas c(64, 16);
      SDL_SetRenderDrawColor(c.renderer(), 1, 2, 3, 4);
      v.fit(c.renderer(), 0, 0, "ABC", r.scale, white, r.max_width);
      EXPECT_EQ(c.lit_count(), 0) << v.name << " scale " << r.scale << " width " << r.max_width;
      Uint8 red = 0, green = 0, blue = 0, alpha = 0;
      SDL_GetRenderDrawColor(c.renderer(), &red, &green, &blue, &alpha);
      // Only these arguments fix the colour. With a positive width that is too narrow for one
      // character, the colour is not checked.
      if (r.max_width <= 0 || r.scale <= 0) {
        EXPECT_EQ((std::array<int, 4>{red, green, blue, alpha}), (std::array<int, 4>{1, 2, 3, 4}))
            << v.name << " changed the colour without drawing";
      }
    }
  }
}

}  // namespace
