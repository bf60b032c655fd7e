#include "tests/support/image_compare.h"

#include <algorithm>
#include <bit>
#include <sstream>

#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"

namespace test_image {

std::string to_string(const rgb &colour) {
  return "(" + std::to_string(colour.r) + "," + std::to_string(colour.g) + "," + std::to_string(colour.b) + ")";
}

rgb unpack(std::uint32_t colour) {
  return {static_cast<std::uint8_t>(colour & 0xff), static_cast<std::uint8_t>((colour >> 8) & 0xff),
          static_cast<std::uint8_t>((colour >> 16) & 0xff)};
}

rgb image::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {};
  const std::size_t at =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

namespace {

#ifndef _WIN32
bool run_reader(const std::vector<std::string> &arguments, const std::string &raw_path, image *out,
                std::string *error) {
  const std::string script = test_env::source_dir() + "/tests/support/read_image.py";
  std::vector<std::string> all{script};
  all.insert(all.end(), arguments.begin(), arguments.end());
  all.push_back(raw_path);
  const program_result run = run_program_bounded("/usr/bin/python3", all, {}, 60000);
  if (!run.exited || run.exit_code != 0) {
    *error = "image reader failed: " + describe_run(run);
    return false;
  }
  const std::string raw = read_text_file(raw_path);
  const std::size_t end = raw.find('\n');
  if (end == std::string::npos) {
    *error = "image reader wrote no header";
    return false;
  }
  std::istringstream header(raw.substr(0, end));
  header >> out->width >> out->height >> out->format;
  const std::size_t size = static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height) * 3;
  if (raw.size() - end - 1 != size) {
    *error = "image reader wrote " + std::to_string(raw.size() - end - 1) + " pixel bytes";
    return false;
  }
  out->pixels.assign(raw.begin() + static_cast<std::ptrdiff_t>(end + 1), raw.end());
  return true;
}
#endif

std::uint32_t little_endian(const std::string &bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// One colour channel of a BI_BITFIELDS pixel, widened to 8 bits.
struct channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t top = 0;  // the largest value the mask holds

  bool set(std::uint32_t bits) {
    if (bits == 0) return false;
    mask = bits;
    shift = std::countr_zero(bits);
    top = bits >> shift;
    return (top & (top + 1)) == 0;  // one run of ones
  }
  std::uint8_t take(std::uint32_t pixel) const {
    const std::uint32_t value = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>((std::uint64_t{value} * 255 + top / 2) / top);
  }
};

}  // namespace

bool decode_bmp(const std::string &bytes, image *out, std::string *error) {
  constexpr std::size_t file_header = 14;
  if (bytes.size() < file_header + 40 || bytes[0] != 'B' || bytes[1] != 'M') {
    *error = "not a BMP with an info header (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  const std::uint32_t pixel_offset = little_endian(bytes, 10, 4);
  const std::uint32_t info_size = little_endian(bytes, 14, 4);
  const auto width = static_cast<std::int32_t>(little_endian(bytes, 18, 4));
  const auto signed_height = static_cast<std::int32_t>(little_endian(bytes, 22, 4));
  const std::uint32_t depth = little_endian(bytes, 28, 2);
  const std::uint32_t compression = little_endian(bytes, 30, 4);
  constexpr std::int32_t largest = 1 << 15;
  if (info_size < 40 || width <= 0 || width > largest || signed_height == 0 || signed_height < -largest ||
      signed_height > largest) {
    *error = "unusable BMP header: info size " + std::to_string(info_size) + ", " + std::to_string(width) + " x " +
             std::to_string(signed_height);
    return false;
  }
  const bool top_down = signed_height < 0;
  const int height = top_down ? -signed_height : signed_height;
  // BI_RGB 32-bit pixels are B, G, R, unused; bitfields name their masks.
  channel red, green, blue;
  red.set(0x00ff0000);
  green.set(0x0000ff00);
  blue.set(0x000000ff);
  const bool plain = compression == 0 && (depth == 24 || depth == 32);
  const bool fields = (compression == 3 || compression == 6) && depth == 32;
  if (!plain && !fields) {
    *error = "unsupported BMP: " + std::to_string(depth) + " bits, compression " + std::to_string(compression);
    return false;
  }
  if (fields) {
    // After a 40-byte header or inside a larger one: the same place.
    if (bytes.size() < file_header + 40 + 12 || !red.set(little_endian(bytes, file_header + 40, 4)) ||
        !green.set(little_endian(bytes, file_header + 44, 4)) || !blue.set(little_endian(bytes, file_header + 48, 4))) {
      *error = "BMP colour masks missing or not contiguous";
      return false;
    }
  }
  const std::size_t stride = (static_cast<std::size_t>(width) * depth + 31) / 32 * 4;
  const std::size_t rows = static_cast<std::size_t>(height);
  if (pixel_offset < file_header + info_size || pixel_offset > bytes.size() ||
      (bytes.size() - pixel_offset) / stride < rows) {
    *error = "BMP pixel data cut short: " + std::to_string(bytes.size()) + " bytes, pixels at " +
             std::to_string(pixel_offset) + ", " + std::to_string(rows) + " rows of " + std::to_string(stride);
    return false;
  }
  out->width = width;
  out->height = height;
  out->format = "BMP";
  out->pixels.resize(static_cast<std::size_t>(width) * rows * 3);
  const std::size_t step = depth / 8;
  for (std::size_t y = 0; y < rows; ++y) {
    const std::size_t row = pixel_offset + (top_down ? y : rows - 1 - y) * stride;
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
      const std::uint32_t pixel = little_endian(bytes, row + x * step, static_cast<int>(step));
      std::uint8_t *rgb_out = &out->pixels[(y * static_cast<std::size_t>(width) + x) * 3];
      rgb_out[0] = red.take(pixel);
      rgb_out[1] = green.take(pixel);
      rgb_out[2] = blue.take(pixel);
    }
  }
  return true;
}

bool decode_image(const std::string &path, image *out, std::string *error) {
#ifdef _WIN32
  const std::string bytes = read_text_file(path);
  if (bytes.empty()) {
    *error = "cannot read " + path;
    return false;
  }
  return decode_bmp(bytes, out, error);
#else
  scratch_dir scratch;
  return run_reader({path}, scratch.path("image.rgb"), out, error);
#endif
}

bool grab_display(const std::string &display, image *out, std::string *error) {
#ifdef _WIN32
  (void)display;
  (void)out;
  *error = "no X screen grab in a Windows program";
  return false;
#else
  scratch_dir scratch;
  return run_reader({"--grab", display}, scratch.path("screen.rgb"), out, error);
#endif
}

std::string compare(const image &actual, int ox, int oy, const image &expected) {
  if (actual.width < ox + expected.width || actual.height < oy + expected.height) {
    return "image is " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + ", expected " +
           std::to_string(expected.width) + "x" + std::to_string(expected.height) + " at (" + std::to_string(ox) + "," +
           std::to_string(oy) + ")";
  }
  int count = 0;
  int x0 = expected.width, y0 = expected.height, x1 = -1, y1 = -1;
  std::ostringstream first;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const rgb want = expected.at(x, y);
      const rgb got = actual.at(ox + x, oy + y);
      if (want == got) continue;
      if (count < 8)
        first << "  (" << x << "," << y << ") is " << to_string(got) << ", expected " << to_string(want) << "\n";
      ++count;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  if (count == 0) return "";
  std::ostringstream text;
  text << count << " pixels differ inside (" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << "):\n" << first.str();
  return text.str();
}

int count_colour(const image &picture, rgb colour, int x0, int y0, int x1, int y1) {
  int count = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, picture.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, picture.width); ++x) {
      if (picture.at(x, y) == colour) ++count;
    }
  }
  return count;
}

}  // namespace test_image
