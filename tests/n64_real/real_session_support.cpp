/*
 * Support for tests that run the real Mupen64Plus core. Core, plugin and product-core paths come
 * from an environment variable when it is set and not empty, else from a build default; under
 * Windows a path starting with "/" gets the Wine drive prefix Z:. arguments and environment build
 * a run's command line and variables. pieces_on_disk walks folders below the roots and hands each
 * recent regular file to look_into, which finds `run`-byte pieces of the secrets with a rolling
 * hash. image_stats reports a screenshot's size and colour count, and cfg_value reads one key from
 * saved config text.
 */
#include "tests/n64_real/real_session_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "platform/dynlib.h"
#include "tests/support/run_program.h"
#include "tests/support/test_env.h"

namespace real_session {

#ifdef _WIN32
std::string windows_dir() {
  const char *named = std::getenv("TESSARIN_MUPEN64PLUS_WINDOWS_DIR");
  // A variable that is set but empty falls back to the build default, just like an unset one.
  std::string dir = named != nullptr && named[0] != '\0' ? named : TESSARIN_MUPEN64PLUS_WINDOWS_DIR_DEFAULT;
  // For example "/opt/m64p" becomes "Z:/opt/m64p"; relative and drive paths stay as they are.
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

// The variable and the library file name depend on the platform, and the folder goes through
// native_path before the name is appended.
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
  // The error_code overload makes an unreadable or absent path count as missing instead of
  // throwing.
  return std::filesystem::is_regular_file(utf8_path(path), error) ? std::string() : path;
}

std::vector<std::string> temp_environment(const std::string &folder) {
  std::error_code error;
  // A failure to create the folder is ignored, and the variables are returned anyway.
  std::filesystem::create_directories(utf8_path(folder), error);
#ifdef _WIN32
  return {"TMP=" + folder, "TEMP=" + folder};
#else
  return {"TMPDIR=" + folder};
#endif
}

std::vector<std::string> scratch_roots(const std::string &temp_folder) {
  std::vector<std::string> roots = {temp_folder};
#ifdef _WIN32
  const char *prefix = std::getenv("WINEPREFIX");
  if (prefix != nullptr && prefix[0] != '\0') roots.push_back(native_path(prefix));
#endif
  return roots;
}

std::string unique_bytes(std::size_t size) {
  std::random_device seed;
  // Two 32-bit draws fill the 64-bit seed: the first goes into the upper half and the second is
  // XORed into the lower.
  std::mt19937_64 next((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  std::string bytes(size, '\0');
  // Each byte is the top 8 bits of one 64-bit output.
  for (char &byte : bytes) byte = static_cast<char>(next() >> 56);
  return bytes;
}

namespace {

// A polynomial hash of `run` bytes, rolled one byte at a time.
constexpr std::uint64_t hash_base = 1099511628211ull;

// The hash is the sum of b[i] * hash_base^(run-1-i), wrapping modulo 2^64. For bytes {1, 2} with
// run 2 this gives 1*hash_base + 2.
std::uint64_t hash_of(const char *bytes, std::size_t run) {
  std::uint64_t hash = 0;
  for (std::size_t i = 0; i < run; ++i) hash = hash * hash_base + static_cast<unsigned char>(bytes[i]);
  return hash;
}

// `secret` indexes the secrets vector; `offset` is where the piece starts inside that secret.
struct piece {
  std::size_t secret;
  std::size_t offset;
};

// The pieces by hash, with a bit per hash prefix in front: most positions of
// a large file are ruled out by one bit.
struct piece_index {
  // A multimap, because different pieces can share a hash and repeated bytes in a secret give
  // equal hashes.
  std::unordered_multimap<std::uint64_t, piece> pieces;
  // 2^22 bits, one for each value of a hash's top 22 bits (64 - 42), which bit() extracts.
  std::vector<bool> maybe = std::vector<bool>(std::size_t{1} << 22);
  static std::size_t bit(std::uint64_t hash) { return static_cast<std::size_t>(hash >> 42); }
};

// Pieces of the secrets in one file, read in blocks.
void look_into(const std::filesystem::path &file, const std::vector<std::string> &secrets, std::size_t run,
               const piece_index &index, std::uint64_t top,
               const std::function<bool(const std::string &, std::size_t, std::size_t)> &allowed,
               std::vector<std::string> *found) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  const std::string name = utf8_string(file);
  std::string window;  // the last run - 1 bytes of the block before, then the block
  std::vector<char> block(1 << 20);
  // Packs (secret, offset) with the secret above bit 48, so each piece is reported at most once
  // per file even if it occurs several times.
  std::unordered_set<std::uint64_t> told;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    // A short final read leaves the stream false, so the loop ends after the last partial block.
    if (got == 0) break;
    window.append(block.data(), got);
    // A window shorter than `run` can hold no piece; its bytes stay in the window and join the
    // next block.
    if (window.size() >= run) {
      // The first hash is computed from scratch; later positions roll it forward.
      std::uint64_t hash = hash_of(window.data(), run);
      for (std::size_t at = 0;; ++at) {
        // When the prefix bit is clear, an empty range skips the multimap lookup.
        const auto [first, last] = index.maybe[piece_index::bit(hash)] ? index.pieces.equal_range(hash)
                                                                        : std::make_pair(index.pieces.end(), index.pieces.end());
        for (auto it = first; it != last; ++it) {
          const piece &p = it->second;
          // A byte comparison confirms the match, since different bytes can have equal hashes.
          if (window.compare(at, run, secrets[p.secret], p.offset, run) != 0) continue;
          if (allowed && allowed(name, p.secret, p.offset)) continue;
          if (!told.insert((std::uint64_t{p.secret} << 48) ^ p.offset).second) continue;
          found->push_back(name + ": bytes " + std::to_string(p.offset) + ".." + std::to_string(p.offset + run) +
                           " of secret " + std::to_string(p.secret));
        }
        // `at` has reached the last start position, where at + run equals the window size.
        if (at + run >= window.size()) break;
        // Rolls the hash: subtract the leaving byte times hash_base^(run-1), multiply by
        // hash_base, then add the entering byte. With run 2, x*B+y minus B*x gives y, and y*B+z
        // follows.
        hash = (hash - top * static_cast<unsigned char>(window[at])) * hash_base +
               static_cast<unsigned char>(window[at + run]);
      }
      // Keeping the last run-1 bytes lets a piece that straddles two blocks still be found.
      window.erase(0, window.size() - (run - 1));
    }
  }
}

}  // namespace

std::vector<std::string> pieces_on_disk(
    const std::vector<std::string> &roots, std::filesystem::file_time_type since,
    const std::vector<std::string> &secrets, std::size_t run,
    const std::function<bool(const std::string &, std::size_t, std::size_t)> &allowed) {
  piece_index index;
  // A secret shorter than `run` adds no pieces.
  for (std::size_t s = 0; s < secrets.size(); ++s) {
    for (std::size_t offset = 0; offset + run <= secrets[s].size(); ++offset) {
      const std::uint64_t hash = hash_of(secrets[s].data() + offset, run);
      index.pieces.emplace(hash, piece{s, offset});
      index.maybe[piece_index::bit(hash)] = true;
    }
  }
  std::uint64_t top = 1;  // hash_base^(run - 1): the weight of the byte leaving
  for (std::size_t i = 1; i < run; ++i) top *= hash_base;

  std::vector<std::string> found;
  // Canonical paths of folders already walked, so overlapping roots are scanned only once.
  std::set<std::string> seen;
  // Wine shows its links to the Linux drives and home (dosdevices, the
  // user's Desktop, Documents and the like) to a Windows program as plain
  // folders: they lead out of the prefix and are not entered.
  static const std::set<std::string> wine_links = {"dosdevices", "Desktop",  "Documents", "Downloads",
                                                   "Music",      "Pictures", "Videos",    "Templates"};
  // Folder by folder, so that one that vanishes or cannot be read (other
  // programs use the temporary folder too) stops nothing else.
  std::vector<std::filesystem::path> folders;
  for (const std::string &root : roots) folders.push_back(utf8_path(root));
  // Depth-first walk over an explicit stack of folders.
  while (!folders.empty()) {
    const std::filesystem::path folder = folders.back();
    folders.pop_back();
    std::error_code error;
    if (!seen.insert(utf8_string(std::filesystem::weakly_canonical(folder, error))).second) continue;
    // A listing error ends only this folder; the folders still on the stack go on.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      std::error_code entry_error;
      // Symlinks to files and to folders alike are skipped before the type checks.
      if (it->is_symlink(entry_error)) continue;
      if (it->is_directory(entry_error)) {
        if (wine_links.count(utf8_string(it->path().filename())) == 0) folders.push_back(it->path());
        continue;
      }
      if (!it->is_regular_file(entry_error)) continue;
      const auto written = it->last_write_time(entry_error);
      // A file whose write time cannot be read is skipped, as is one written before `since`.
      if (entry_error || written < since) continue;
      look_into(it->path(), secrets, run, index, top, allowed, &found);
    }
  }
  return found;
}

// Each absent file's path is followed by a space; audio_sdl is included because on Windows
// environment passes it on.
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
    // The throwing overload is used here; the saves folder is only named, not created.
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
  // On Linux the list has only these two entries; on Windows three path entries follow.
  return {"SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0",
#ifdef _WIN32
          "TESSARIN_STANDIN_REAL_CORE=" + core, "TESSARIN_STANDIN_INPUT_PLUGIN=" + input_sdl,
          "TESSARIN_STANDIN_AUDIO_PLUGIN=" + audio_sdl
#endif
  };
}

#ifdef _WIN32
namespace {

// Reads four bytes starting at `at` as a big-endian value; the caller keeps at + 3 inside the
// string.
std::uint32_t big_endian(const std::string &bytes, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) | static_cast<unsigned char>(bytes[at + 3]);
}

// The PNG Paeth predictor picks the neighbour nearest to a + b - c, with ties going to a, then b.
// For a=10, b=20, c=15: p=15, pa=5, pb=5, pc=0, so c is chosen.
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
  // A string shorter than 8 bytes also compares unequal and is rejected.
  if (png.compare(0, 8, signature) != 0) return false;
  std::string data;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  int channels = 0;
  // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so it spans 12 +
  // length bytes.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = big_endian(png, at);
    const std::string type = png.substr(at + 4, 4);
    // A chunk running past the end rejects the whole file.
    if (at + 12 + length > png.size()) return false;
    if (type == "IHDR") {
      // IHDR data starts at +8: width, height, then depth at +16, colour type at +17 and interlace
      // at +20.
      w = big_endian(png, at + 8);
      h = big_endian(png, at + 12);
      const int depth = static_cast<unsigned char>(png[at + 16]);
      const int colour_type = static_cast<unsigned char>(png[at + 17]);
      const int interlace = static_cast<unsigned char>(png[at + 20]);
      if (depth != 8 || interlace != 0 || (colour_type != 2 && colour_type != 6)) return false;
      channels = colour_type == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      // The IDAT chunks, joined in order, form one zlib stream.
      data += png.substr(at + 8, length);
    }
    at += 12 + length;
  }
  // The 8192 cap bounds the buffer at 8192 * (8192*4 + 1) bytes.
  if (channels == 0 || w == 0 || h == 0 || w > 8192 || h > 8192 || data.empty()) return false;

  platform::dynlib_handle zlib = platform::dynlib_open((windows_dir() + "/zlib1.dll").c_str());
  const auto uncompress = reinterpret_cast<uncompress_fn>(platform::dynlib_symbol(zlib, "uncompress"));
  const std::size_t stride = std::size_t{w} * channels;
  // Each row carries one leading filter byte. For 640x480 RGB the stride is 1920 and raw is 480 *
  // 1921 = 922080 bytes.
  std::string raw(std::size_t{h} * (stride + 1), '\0');
  unsigned long raw_size = static_cast<unsigned long>(raw.size());
  // uncompress returns 0 on success; requiring the exact size rejects a stream that inflates
  // short.
  const bool inflated = uncompress != nullptr &&
                        uncompress(reinterpret_cast<unsigned char *>(raw.data()), &raw_size,
                                   reinterpret_cast<const unsigned char *>(data.data()),
                                   static_cast<unsigned long>(data.size())) == 0 &&
                        raw_size == raw.size();
  platform::dynlib_close(zlib);
  if (!inflated) return false;

  // All zeros, because the first row has no row above it.
  std::vector<unsigned char> previous(stride, 0);
  std::vector<unsigned char> row(stride);
  std::unordered_set<std::uint32_t> seen;
  for (std::uint32_t y = 0; y < h; ++y) {
    const unsigned char *line = reinterpret_cast<const unsigned char *>(raw.data()) + y * (stride + 1);
    const int filter = line[0];
    for (std::size_t x = 0; x < stride; ++x) {
      // The left neighbour is the same channel one pixel back, or 0 in the first pixel.
      const int a = x >= static_cast<std::size_t>(channels) ? row[x - channels] : 0;
      const int b = previous[x];
      const int c = x >= static_cast<std::size_t>(channels) ? previous[x - channels] : 0;
      int predictor = 0;
      switch (filter) {
        case 0: predictor = 0; break;
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        // The average rounds down.
        case 3: predictor = (a + b) / 2; break;
        case 4: predictor = paeth(a, b, c); break;
        default: return false;
      }
      // The cast wraps the sum modulo 256.
      row[x] = static_cast<unsigned char>(line[1 + x] + predictor);
    }
    for (std::size_t x = 0; x < stride; x += channels) {
      // Only the first three channels are packed into a 24-bit key, so alpha does not split
      // colours.
      seen.insert((std::uint32_t{row[x]} << 16) | (std::uint32_t{row[x + 1]} << 8) | row[x + 2]);
    }
    // The decoded row becomes `previous`; the other buffer is fully rewritten on the next row.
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
  // The script is given 60 seconds and must print width, height and colour count.
  const program_result run = run_program_bounded("/usr/bin/python3", {script, path}, {}, 60000);
  if (!run.exited || run.exit_code != 0) return false;
  std::istringstream in(run.out);
  // Output that does not parse as three numbers gives false.
  return static_cast<bool>(in >> *width >> *height >> *colours);
}
#endif

std::vector<std::string> list_dir(const std::string &path) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be opened yields an empty list.
  for (const auto &entry : std::filesystem::directory_iterator(utf8_path(path), error)) {
    names.push_back(utf8_string(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string cfg_value(const std::string &cfg, const std::string &section, const std::string &key) {
  // The header must be followed directly by a newline.
  const std::size_t start = cfg.find("[" + section + "]\n");
  if (start == std::string::npos) return "<no section>";
  // The body runs up to the next line that starts with "[", or to the end of the text.
  const std::size_t end = cfg.find("\n[", start + 1);
  const std::string body = cfg.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // The leading newline keeps the header line from matching, and the value must follow exactly " =
  // ".
  const std::size_t line = body.find("\n" + key + " = ");
  if (line == std::string::npos) return "<no key>";
  // Skips the newline, the key and " = " (4 extra characters). For "[Core]\nR4300Emulator = 1\n"
  // and key R4300Emulator the result is "1"; with no final newline the rest of the body is taken.
  const std::size_t value = line + key.size() + 4;
  return body.substr(value, body.find('\n', value) - value);
}

}  // namespace real_session
