/*
 * Checks Game Boy ROM names and builds their paths under the folder roms.
 * tessarin_gb_runtime_menu_rom_filename_valid vets a name first. rom_present then joins it to the
 * roms/ prefix and asks the platform whether a regular file is there, logging why not when the run
 * log is on. The suffix test folds ASCII letters only, so other bytes must match exactly.
 */
#include "gb_menu/menu_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gb_runtime/log_util.h"
#include "gb_runtime/string_util.h"
#include "platform/file.h"

namespace {

constexpr std::size_t rom_path_size = 512;
constexpr const char rom_folder_prefix[] = "roms/";

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Builds and checks "roms/<name>" into `path` (512 bytes).
bool rom_present(const char *name, char *path) {
  if (!tessarin_gb_runtime_menu_rom_filename_valid(name)) {
    return false;
  }
  const std::size_t length = std::strlen(name);
  // sizeof counts the prefix's terminator, so prefix, name and terminator must fit 512 bytes: a
  // 506-byte name fits exactly, a 507-byte one does not.
  if (length + sizeof(rom_folder_prefix) > rom_path_size) {
    return false;
  }
  std::memcpy(path, rom_folder_prefix, sizeof(rom_folder_prefix) - 1);
  std::memcpy(path + sizeof(rom_folder_prefix) - 1, name, length + 1);
  // The platform query stats the path; errno tells a failed stat from a
  // file that is there but not regular.
  errno = 0;
  if (platform::file_is_regular(path, nullptr)) {
    return true;
  }
  const int error = errno;
  if (tessarin_gb_runtime_log_enabled()) {
    if (error != 0) {
      std::fprintf(stderr, "rom path: stat failed for '%s': %s\n", path, std::strerror(error));
    } else {
      std::fprintf(stderr, "rom path: '%s' is not a regular file\n", path);
    }
    std::fflush(stderr);
  }
  return false;
}

}  // namespace

bool tessarin_gb_runtime_menu_has_suffix(const char *name, const char *suffix) {
  if (name == nullptr || suffix == nullptr) {
    return false;
  }
  const std::size_t name_length = std::strlen(name);
  const std::size_t suffix_length = std::strlen(suffix);
  if (name_length < suffix_length) {
    return false;
  }
  const char *tail = name + name_length - suffix_length;
  for (std::size_t i = 0; i < suffix_length; ++i) {
    if (lower(tail[i]) != lower(suffix[i])) {
      return false;
    }
  }
  return true;
}

char *tessarin_gb_runtime_menu_basename_no_ext(const char *path, char *out, std::size_t size) {
  if (out == nullptr || size == 0) {
    return out;
  }
  if (path == nullptr) {
    out[0] = '\0';
    return out;
  }
  const char *slash = std::strrchr(path, '/');
  const char *base = slash != nullptr ? slash + 1 : path;
  (void)tessarin_gb_runtime_copy_text(out, size, base);
  // Only the last dot of the copied part is cut: "dir/game.tar.gb" gives "game.tar", and a name
  // with no dot stays whole.
  char *dot = std::strrchr(out, '.');
  if (dot != nullptr) {
    *dot = '\0';
  }
  return out;
}

bool tessarin_gb_runtime_menu_rom_filename_valid(const char *name) {
  if (name == nullptr || name[0] == '\0') {
    return false;
  }
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
    return false;
  }
  if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr) {
    return false;
  }
  // A name of exactly ".gb" passes this length check and the suffix test.
  if (std::strlen(name) < 3) {
    return false;
  }
  return tessarin_gb_runtime_menu_has_suffix(name, ".gb") || tessarin_gb_runtime_menu_has_suffix(name, ".gbc");
}

bool tessarin_gb_runtime_menu_rom_file_exists_in_roms(const char *name) {
  char path[rom_path_size];
  return rom_present(name, path);
}

bool tessarin_gb_runtime_menu_rom_path_from_filename(const char *name, char *out, std::size_t size) {
  char path[rom_path_size];
  if (!rom_present(name, path)) {
    return false;
  }
  // Counts prefix, name and terminator as rom_present does, so the terminator is copied too.
  // Example: "a.gb" needs 10 bytes.
  const std::size_t needed = std::strlen(name) + sizeof(rom_folder_prefix);
  if (out == nullptr || size < needed) {
    if (out != nullptr && size != 0) {
      out[0] = '\0';
    }
    return false;
  }
  std::memcpy(out, path, needed);
  return true;
}
