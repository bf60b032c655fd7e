#include "tests/support/image_compare.h"

#include <algorithm>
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

}  // namespace

bool decode_image(const std::string &path, image *out, std::string *error) {
  scratch_dir scratch;
  return run_reader({path}, scratch.path("image.rgb"), out, error);
}

bool grab_display(const std::string &display, image *out, std::string *error) {
  scratch_dir scratch;
  return run_reader({"--grab", display}, scratch.path("screen.rgb"), out, error);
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
