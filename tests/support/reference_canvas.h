// Reference screens painted with SDL's software renderer, read back in the
// same form as decoded files and screen grabs.
#pragma once

#include <SDL.h>

#include "tests/support/image_compare.h"

namespace test_image {

class reference_canvas {
 public:
  // A width x height surface cleared to `background`.
  reference_canvas(int width, int height, rgb background);
  ~reference_canvas();
  reference_canvas(const reference_canvas &) = delete;
  reference_canvas &operator=(const reference_canvas &) = delete;

  // Null when SDL could not make the surface or renderer.
  SDL_Renderer *renderer() const { return renderer_; }
  // A filled rectangle, or with `outline` its one-pixel border.
  void rect(int x, int y, int w, int h, rgb colour, bool outline = false);
  // The pixels so far, format "REFERENCE"; empty without a renderer.
  image read() const;

 private:
  int width_;
  int height_;
  SDL_Surface *surface_ = nullptr;
  SDL_Renderer *renderer_ = nullptr;
};

}  // namespace test_image
