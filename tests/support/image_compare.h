// Images for screen tests: files and X screens decoded by Python's imaging
// library (tests/support/read_image.py), compared pixel for pixel. A Windows
// test program cannot start that Python, so there files are read by a small
// BMP decoder of our own, which the Linux tests check against Python's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_image {

struct rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const rgb &other) const = default;
};
std::string to_string(const rgb &colour);
// A text colour packed 0xAABBGGRR.
rgb unpack(std::uint32_t colour);

struct image {
  int width = 0;
  int height = 0;
  std::string format;                // "BMP", "GRAB", ... as Python saw it
  std::vector<std::uint8_t> pixels;  // RGB rows
  rgb at(int x, int y) const;
};

// Decodes an image file: Python's imaging library on Linux, decode_bmp on
// Windows.
bool decode_image(const std::string &path, image *out, std::string *error);
// Decodes the bytes of an uncompressed 24- or 32-bit BMP (BI_RGB, or
// BI_BITFIELDS masks for 32 bits), bottom-up or top-down; format "BMP".
bool decode_bmp(const std::string &bytes, image *out, std::string *error);
// Grabs the whole screen of an X display with Python's imaging library
// (Linux only).
bool grab_display(const std::string &display, image *out, std::string *error);

// "" when `actual` at offset (ox, oy) equals `expected` pixel for pixel,
// else the count, bounding box and first differences.
std::string compare(const image &actual, int ox, int oy, const image &expected);
// Pixels of `colour` inside the box [x0, x1) x [y0, y1).
int count_colour(const image &picture, rgb colour, int x0, int y0, int x1, int y1);

}  // namespace test_image
