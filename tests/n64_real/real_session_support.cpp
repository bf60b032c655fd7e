#include "tests/n64_real/real_session_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unordered_set>

#include "platform/dynlib.h"
#include "tests/support/run_program.h"
#include "tests/support/test_env.h"

namespace real_session {

#ifdef _WIN32
std::string windows_dir() {
  const char *named = std::getenv("TESSARIN_MUPEN64PLUS_WINDOWS_DIR");
  std::string dir = named != nullptr && named[0] != '\0' ? named : TESSARIN_MUPEN64PLUS_WINDOWS_DIR_DEFAULT;
  if (!dir.empty() && dir[0] == '/') dir = "Z:" + dir;
  return dir;
}
#endif

namespace {

// A Linux path reaches a Windows program as Wine's drive Z:.
std::string native_path(std::string path) {
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
#endif
  return path;
}

}  // namespace

std::string product_core() {
#ifdef _WIN32
  const char *named = std::getenv("TESSARIN_PRODUCT_CORE_WINDOWS_DIR");
  const char *core_name = "/mupen64plus.dll";
#else
  const char *named = std::getenv("TESSARIN_PRODUCT_CORE_DIR");
  const char *core_name = "/libmupen64plus.so.2";
#endif
  const std::string dir = named != nullptr && named[0] != '\0' ? named : TESSARIN_PRODUCT_CORE_DIR_DEFAULT;
  return native_path(dir) + core_name;
}

std::string product_core_missing() {
  std::error_code error;
  const std::string path = product_core();
  return std::filesystem::is_regular_file(utf8_path(path), error) ? std::string() : path;
}

std::string missing_parts() {
  std::string missing;
  std::error_code error;
  for (const std::string &path : {core, video_rice, input_sdl, rsp_hle, audio_sdl}) {
    if (!std::filesystem::is_regular_file(utf8_path(path), error)) {
      missing += path + " ";
    }
  }
  return missing;
}

std::vector<std::string> arguments(const std::string &root, const std::string &rom) {
  for (const char *sub : {"config", "screenshots"}) {
    std::filesystem::create_directories(utf8_path(root + "/" + sub));
  }
  return {"--rom", rom, "--core", core, "--config-dir", root + "/config", "--data-dir", data_dir,
          "--screenshot-dir", root + "/screenshots", "--video", video_rice, "--audio", "dummy", "--input",
          input_sdl, "--rsp", rsp_hle, "--save-dir", root + "/saves", "--save-name", "m64p_test_rom"};
}

// Leaks are checked on the fake-core runs: the Debian plugins and libusb leak
// at exit, and plugins unloaded by then cannot be named in a suppression.
// On Windows the stand-ins are told where the real core and plugins are.
std::vector<std::string> environment() {
  return {"SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0",
#ifdef _WIN32
          "TESSARIN_STANDIN_REAL_CORE=" + core, "TESSARIN_STANDIN_INPUT_PLUGIN=" + input_sdl,
          "TESSARIN_STANDIN_AUDIO_PLUGIN=" + audio_sdl
#endif
  };
}

#ifdef _WIN32
namespace {

std::uint32_t big_endian(const std::string &bytes, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) | static_cast<unsigned char>(bytes[at + 3]);
}

int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

// zlib's uncompress, from the zlib1.dll shipped beside the core.
using uncompress_fn = int (*)(unsigned char *, unsigned long *, const unsigned char *, unsigned long);

// An 8-bit RGB or RGBA PNG without interlacing, as the core writes them.
bool png_stats(const std::string &png, int *width, int *height, long *colours) {
  static const std::string signature("\x89PNG\r\n\x1a\n", 8);
  if (png.compare(0, 8, signature) != 0) return false;
  std::string data;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  int channels = 0;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = big_endian(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (at + 12 + length > png.size()) return false;
    if (type == "IHDR") {
      w = big_endian(png, at + 8);
      h = big_endian(png, at + 12);
      const int depth = static_cast<unsigned char>(png[at + 16]);
      const int colour_type = static_cast<unsigned char>(png[at + 17]);
      const int interlace = static_cast<unsigned char>(png[at + 20]);
      if (depth != 8 || interlace != 0 || (colour_type != 2 && colour_type != 6)) return false;
      channels = colour_type == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      data += png.substr(at + 8, length);
    }
    at += 12 + length;
  }
  if (channels == 0 || w == 0 || h == 0 || w > 8192 || h > 8192 || data.empty()) return false;

  platform::dynlib_handle zlib = platform::dynlib_open((windows_dir() + "/zlib1.dll").c_str());
  const auto uncompress = reinterpret_cast<uncompress_fn>(platform::dynlib_symbol(zlib, "uncompress"));
  const std::size_t stride = std::size_t{w} * channels;
  std::string raw(std::size_t{h} * (stride + 1), '\0');
  unsigned long raw_size = static_cast<unsigned long>(raw.size());
  const bool inflated = uncompress != nullptr &&
                        uncompress(reinterpret_cast<unsigned char *>(raw.data()), &raw_size,
                                   reinterpret_cast<const unsigned char *>(data.data()),
                                   static_cast<unsigned long>(data.size())) == 0 &&
                        raw_size == raw.size();
  platform::dynlib_close(zlib);
  if (!inflated) return false;

  std::vector<unsigned char> previous(stride, 0);
  std::vector<unsigned char> row(stride);
  std::unordered_set<std::uint32_t> seen;
  for (std::uint32_t y = 0; y < h; ++y) {
    const unsigned char *line = reinterpret_cast<const unsigned char *>(raw.data()) + y * (stride + 1);
    const int filter = line[0];
    for (std::size_t x = 0; x < stride; ++x) {
      const int a = x >= static_cast<std::size_t>(channels) ? row[x - channels] : 0;
      const int b = previous[x];
      const int c = x >= static_cast<std::size_t>(channels) ? previous[x - channels] : 0;
      int predictor = 0;
      switch (filter) {
        case 0: predictor = 0; break;
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        case 4: predictor = paeth(a, b, c); break;
        default: return false;
      }
      row[x] = static_cast<unsigned char>(line[1 + x] + predictor);
    }
    for (std::size_t x = 0; x < stride; x += channels) {
      seen.insert((std::uint32_t{row[x]} << 16) | (std::uint32_t{row[x + 1]} << 8) | row[x + 2]);
    }
    previous.swap(row);
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  *colours = static_cast<long>(seen.size());
  return true;
}

}  // namespace

bool image_stats(const std::string &path, int *width, int *height, long *colours) {
  return png_stats(read_text_file(path), width, height, colours);
}
#else
bool image_stats(const std::string &path, int *width, int *height, long *colours) {
  const std::string script = test_env::source_dir() + "/tests/n64_real/image_stats.py";
  const program_result run = run_program_bounded("/usr/bin/python3", {script, path}, {}, 60000);
  if (!run.exited || run.exit_code != 0) return false;
  std::istringstream in(run.out);
  return static_cast<bool>(in >> *width >> *height >> *colours);
}
#endif

std::vector<std::string> list_dir(const std::string &path) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(utf8_path(path), error)) {
    names.push_back(utf8_string(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string cfg_value(const std::string &cfg, const std::string &section, const std::string &key) {
  const std::size_t start = cfg.find("[" + section + "]\n");
  if (start == std::string::npos) return "<no section>";
  const std::size_t end = cfg.find("\n[", start + 1);
  const std::string body = cfg.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const std::size_t line = body.find("\n" + key + " = ");
  if (line == std::string::npos) return "<no key>";
  const std::size_t value = line + key.size() + 4;
  return body.substr(value, body.find('\n', value) - value);
}

}  // namespace real_session
