/*
 * Paints reference images with SDL's software renderer into a 32-bit ARGB surface and copies them
 * out as the packed RGB rows of test_image::image, so they compare directly with decoded files and
 * screen grabs. The constructor makes the surface, then a renderer that draws into it, and clears
 * it to the background; rect draws on it; read copies it out. If either creation fails, the
 * renderer stays null, rect does nothing and read returns an empty image.
 */
#include "tests/support/reference_canvas.h"

#include <cstddef>
#include <cstdint>

namespace test_image {

reference_canvas::reference_canvas(int width, int height, rgb background) : width_(width), height_(height) {
  // ARGB8888 stores each pixel as one 32-bit word with red in bits 16 to 23, green in 8 to 15 and
  // blue in 0 to 7, which read relies on when it unpacks.
  surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface_ == nullptr) return;
  renderer_ = SDL_CreateSoftwareRenderer(surface_);
  if (renderer_ == nullptr) return;
  SDL_SetRenderDrawColor(renderer_, background.r, background.g, background.b, 255);
  SDL_RenderClear(renderer_);
}

reference_canvas::~reference_canvas() {
  // The renderer draws into the surface, so it goes first.
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (surface_ != nullptr) SDL_FreeSurface(surface_);
}

void reference_canvas::rect(int x, int y, int w, int h, rgb colour, bool outline) {
  if (renderer_ == nullptr) return;
  SDL_SetRenderDrawColor(renderer_, colour.r, colour.g, colour.b, 255);
  const SDL_Rect box{x, y, w, h};
  if (outline) {
    SDL_RenderDrawRect(renderer_, &box);
  } else {
    SDL_RenderFillRect(renderer_, &box);
  }
}

image reference_canvas::read() const {
  image out;
  if (renderer_ == nullptr) return out;
  // Flushes drawing the renderer may still hold queued, so the surface holds every rect before it
  // is read.
  SDL_RenderPresent(renderer_);
  out.width = width_;
  out.height = height_;
  out.format = "REFERENCE";
  out.pixels.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3);
  SDL_LockSurface(surface_);
  for (int y = 0; y < height_; ++y) {
    // Rows are stepped by pitch, not width times 4, because a surface row may be padded beyond its
    // pixels.
    const auto *row = reinterpret_cast<const std::uint32_t *>(static_cast<const std::uint8_t *>(surface_->pixels) +
                                                              static_cast<std::ptrdiff_t>(y) * surface_->pitch);
    for (int x = 0; x < width_; ++x) {
      const std::size_t at =
          (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 3;
      // For the word 0xFF336699, this gives r 0x33, g 0x66 and b 0x99, and the alpha byte is
      // dropped. In a 10-pixel-wide image, pixel (2, 1) starts at byte (1 * 10 + 2) * 3 = 36.
      out.pixels[at] = static_cast<std::uint8_t>(row[x] >> 16);
      out.pixels[at + 1] = static_cast<std::uint8_t>(row[x] >> 8);
      out.pixels[at + 2] = static_cast<std::uint8_t>(row[x]);
    }
  }
  SDL_UnlockSurface(surface_);
  return out;
}

}  // namespace test_image
