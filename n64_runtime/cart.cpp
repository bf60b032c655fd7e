/*
 * Lists Game Boy ROMs found in up to two folders and records a matching save beside each one. It
 * then copies a chosen cart into a Transfer Pak slot as three files. Scanning fills the catalog in
 * folder order, and the find and name calls only read it. Slot preparation writes every file to a
 * ".prepare" sibling and renames it into place. The order of removals and renames keeps a ROM, its
 * owner name and a save from different carts from ever appearing together in a slot.
 */
#include "n64_runtime/cart.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "n64_runtime/save_stage.h"
#include "n64_runtime/storage.h"
#include "platform/environment.h"
#include "platform/file.h"

namespace {

// Matches the 128 rows of the catalog arrays. Every loop bounds its index by this as well as by
// count.
constexpr unsigned max_carts = 128;
// Matches the row width of rom_paths and save_paths. Whole rows of this size are copied into them.
constexpr std::size_t path_size = 1024;

// Only `name` is lowered, so `suffix` must be given in lower case. With that, "GAME.GBC" matches
// ".gbc".
bool ends_with_nocase(const char *name, std::size_t length, const char *suffix) {
  const std::size_t suffix_length = std::strlen(suffix);
  if (length < suffix_length) {
    return false;
  }
  for (std::size_t i = 0; i < suffix_length; ++i) {
    const auto c = static_cast<unsigned char>(name[length - suffix_length + i]);
    if (std::tolower(c) != suffix[i]) {
      return false;
    }
  }
  return true;
}

// True when snprintf's result is 1 to size - 1 characters long.
bool formed(int written, std::size_t size) { return written > 0 && static_cast<std::size_t>(written) < size; }

bool is_listed(const tessarin_n64_runtime_cart_catalog *catalog, const char *path) {
  return tessarin_n64_runtime_cart_catalog_find(catalog, path) >= 0;
}

// The base is the name up to its last dot. For root "roms" and "Zelda.gbc", it tries
// "roms/Zelda.sav" and then "roms/Zelda/Zelda.sav". The first one that is a regular file wins;
// otherwise the save path is left empty.
void find_save(const char *root, const char *name, char *save_path) {
  const char *dot = std::strrchr(name, '.');
  const int base = static_cast<int>(dot != nullptr ? static_cast<std::size_t>(dot - name) : std::strlen(name));
  char candidate[path_size];
  if (formed(std::snprintf(candidate, sizeof(candidate), "%s/%.*s.sav", root, base, name), sizeof(candidate)) &&
      platform::file_is_regular(candidate, nullptr)) {
    // This copies the whole buffer, so `save_path` must hold path_size bytes, as a catalog row
    // does.
    std::memcpy(save_path, candidate, sizeof(candidate));
    return;
  }
  if (formed(std::snprintf(candidate, sizeof(candidate), "%s/%.*s/%.*s.sav", root, base, name, base, name),
             sizeof(candidate)) &&
      platform::file_is_regular(candidate, nullptr)) {
    std::memcpy(save_path, candidate, sizeof(candidate));
    return;
  }
  save_path[0] = '\0';
}

// Appends matching files from one folder, with at most max_carts entries in total across all
// calls.
void scan_root(tessarin_n64_runtime_cart_catalog *catalog, const char *root) {
  if (catalog->count >= max_carts) {
    return;
  }
  platform::dir_listing *listing = platform::dir_open(root);
  if (listing == nullptr) {
    return;
  }
  const char *name = nullptr;
  // The count is tested before dir_next, so no directory entry is read once the catalog is full.
  while (catalog->count < max_carts && (name = platform::dir_next(listing)) != nullptr) {
    const std::size_t length = std::strlen(name);
    if (!ends_with_nocase(name, length, ".gb") && !ends_with_nocase(name, length, ".gbc")) {
      continue;
    }
    char path[path_size];
    // The entry is skipped if the path is too long, is not a regular file, or is already listed
    // byte for byte. Checking for an existing entry keeps a second root from adding the same path
    // twice.
    if (!formed(std::snprintf(path, sizeof(path), "%s/%s", root, name), sizeof(path)) ||
        !platform::file_is_regular(path, nullptr) || is_listed(catalog, path)) {
      continue;
    }
    std::memcpy(catalog->rom_paths[catalog->count], path, sizeof(path));
    find_save(root, name, catalog->save_paths[catalog->count]);
    ++catalog->count;
  }
  platform::dir_close(listing);
}

// Byte copy of one file to a new path, on disk before it returns.
int copy_file(const char *from_path, const char *to_path) {
  file_guard from(platform::file_open(from_path, "rb"));
  if (from.file == nullptr) {
    return -1;
  }
  file_guard to(platform::file_open(to_path, "wb"));
  if (to.file == nullptr) {
    return -1;
  }
  std::array<unsigned char, 16384> block;
  bool ok = true;
  for (;;) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), from.file);
    if (got > 0 && platform::file_write(block.data(), got, to.file) != got) {
      ok = false;
      break;
    }
    // A short read ends the loop, whether it came from end of file or from an error. Read errors
    // are then caught by the ferror test below.
    if (got < block.size()) {
      break;
    }
  }
  ok = ok && std::ferror(from.file) == 0 && platform::file_flush_to_disk(to.file);
  // Both files are always closed, and a failed close also fails the copy.
  const bool from_closed = from.close();
  const bool to_closed = to.close();
  return ok && from_closed && to_closed ? 0 : -1;
}

// Writes as many zero bytes as transfer_pak_gb_ram_size gives for the ROM, in pieces of up to
// 4096. A size of 0 leaves an empty file.
int write_blank_save(const char *rom_path, const char *to_path) {
  file_guard to(platform::file_open(to_path, "wb"));
  if (to.file == nullptr) {
    return -1;
  }
  static constexpr std::array<unsigned char, 4096> zeros{};
  std::uint32_t left = transfer_pak_gb_ram_size(rom_path);
  bool ok = true;
  while (ok && left > 0) {
    const std::size_t piece = left < zeros.size() ? left : zeros.size();
    ok = platform::file_write(zeros.data(), piece, to.file) == piece;
    left -= static_cast<std::uint32_t>(piece);
  }
  ok = ok && platform::file_flush_to_disk(to.file);
  return to.close() && ok ? 0 : -1;
}

// Writes the ROM path followed by one newline, which is the form source_names reads back.
int write_source(const char *rom_path, const char *to_path) {
  file_guard to(platform::file_open(to_path, "wb"));
  if (to.file == nullptr) {
    return -1;
  }
  const std::size_t length = std::strlen(rom_path);
  const bool ok = platform::file_write(rom_path, length, to.file) == length &&
                  platform::file_write("\n", 1, to.file) == 1 && platform::file_flush_to_disk(to.file);
  return to.close() && ok ? 0 : -1;
}

// True when slotN.source names `rom_path` on its first line.
bool source_names(const char *source_path, const char *rom_path) {
  file_guard source(platform::file_open(source_path, "rb"));
  if (source.file == nullptr) {
    return false;
  }
  char line[1024];
  if (std::fgets(line, sizeof(line), source.file) == nullptr) {
    return false;
  }
  line[std::strcspn(line, "\r\n")] = '\0';
  return line[0] != '\0' && std::strcmp(line, rom_path) == 0;
}

// Names of the three live slot files and their ".prepare" work files. The work names are 8
// characters longer, to fit ".prepare".
struct slot_files {
  char rom[path_size];
  char save[path_size];
  char source[path_size];
  char rom_work[path_size + 8];
  char save_work[path_size + 8];
  char source_work[path_size + 8];
};

// True only when all six names are formed. Preparation starts only after that, so a slot is never
// left half-named.
bool form_slot_files(const char *directory, unsigned slot, slot_files *files) {
  return transfer_pak_storage_slot_path(directory, slot, "gbc", files->rom, sizeof(files->rom)) == 0 &&
         transfer_pak_storage_slot_path(directory, slot, "sav", files->save, sizeof(files->save)) == 0 &&
         transfer_pak_storage_slot_path(directory, slot, "source", files->source, sizeof(files->source)) == 0 &&
         formed(std::snprintf(files->rom_work, sizeof(files->rom_work), "%s.prepare", files->rom),
                sizeof(files->rom_work)) &&
         formed(std::snprintf(files->save_work, sizeof(files->save_work), "%s.prepare", files->save),
                sizeof(files->save_work)) &&
         formed(std::snprintf(files->source_work, sizeof(files->source_work), "%s.prepare", files->source),
                sizeof(files->source_work));
}

}  // namespace

// Zeroing first clears count and every row. Carts under "roms" come first, so they take the low
// indices and win any duplicates.
void tessarin_n64_runtime_cart_catalog_scan(tessarin_n64_runtime_cart_catalog *catalog) {
  if (catalog == nullptr) {
    return;
  }
  std::memset(catalog, 0, sizeof(*catalog));
  scan_root(catalog, "roms");
  const char *root = platform::environment_get("GB_RUNTIME_ROOT");
  if (root != nullptr && root[0] != '\0') {
    char path[path_size];
    if (formed(std::snprintf(path, sizeof(path), "%s/roms", root), sizeof(path))) {
      scan_root(catalog, path);
    }
  } else {
    scan_root(catalog, "../gb/roms");
  }
}

int tessarin_n64_runtime_cart_catalog_find(const tessarin_n64_runtime_cart_catalog *catalog, const char *path) {
  if (catalog == nullptr || path == nullptr) {
    return -1;
  }
  // The count is clamped so that a count above 128 cannot index past the arrays.
  const unsigned count = catalog->count < max_carts ? catalog->count : max_carts;
  for (unsigned i = 0; i < count; ++i) {
    if (std::strcmp(catalog->rom_paths[i], path) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

const char *tessarin_n64_runtime_cart_name(const tessarin_n64_runtime_cart_catalog *catalog, unsigned index) {
  // The index is 1-based, so 0 and anything past count or max_carts mean no cart.
  if (catalog == nullptr || index == 0 || index > catalog->count || index > max_carts) {
    return "OFF";
  }
  const char *path = catalog->rom_paths[index - 1];
  const char *slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Returns -1 on bad arguments or on any failed step. A failed step removes only the work files and
// leaves the live slot files as they were.
int tessarin_n64_runtime_cart_prepare_slot(const tessarin_n64_runtime_cart_catalog *catalog, unsigned index,
                                           unsigned slot, const char *directory) {
  if (catalog == nullptr || directory == nullptr || slot < 1 || slot > 4 || index > catalog->count ||
      index > max_carts) {
    return -1;
  }
  slot_files files{};
  if (!form_slot_files(directory, slot, &files)) {
    return -1;
  }
  // Taking the cart out removes only the ROM and stray work files. The save and its source stay,
  // so preparing the same cart again finds its save still held.
  if (index == 0) {
    platform::file_remove(files.rom);
    platform::file_remove(files.rom_work);
    platform::file_remove(files.save_work);
    return 0;
  }
  const char *rom_path = catalog->rom_paths[index - 1];
  const char *cart_save = catalog->save_paths[index - 1];
  // The slot keeps its save only when the save exists and the source names this exact ROM path.
  // That way a cart returning to its slot keeps its progress.
  const bool holds_save = platform::file_is_regular(files.save, nullptr) && source_names(files.source, rom_path);

  const auto fail = [&]() {
    platform::file_remove(files.rom_work);
    platform::file_remove(files.save_work);
    platform::file_remove(files.source_work);
    return -1;
  };
  if (copy_file(rom_path, files.rom_work) != 0) {
    return fail();
  }
  if (!holds_save) {
    // A new save is a copy of the save found beside the ROM. When none was found, it is a blank
    // save of the ROM's size.
    const int written = cart_save[0] != '\0' ? copy_file(cart_save, files.save_work)
                                             : write_blank_save(rom_path, files.save_work);
    if (written != 0) {
      return fail();
    }
  }
  if (write_source(rom_path, files.source_work) != 0) {
    return fail();
  }
  if (!holds_save) {
    // A new save: until it and the ROM are both in place the slot shows no
    // ROM and no owner, so a crash in between never pairs one cart's ROM or
    // name with another cart's save.
    platform::file_remove(files.source);
    platform::file_remove(files.rom);
    // The removals are checked, because the save is replaced only when neither the old ROM nor the
    // old owner name can still show.
    if (platform::file_is_regular(files.source, nullptr) || platform::file_is_regular(files.rom, nullptr) ||
        transfer_pak_storage_replace(files.save_work, files.save) != 0) {
      return fail();
    }
  }
  // The ROM goes in before the source. The owner name therefore appears only once the ROM and its
  // save are both in place.
  if (transfer_pak_storage_replace(files.rom_work, files.rom) != 0 ||
      transfer_pak_storage_replace(files.source_work, files.source) != 0) {
    return fail();
  }
  return 0;
}
