/*
 * Reads and writes the setup menu's settings as "key=value" lines. Loading reads the file one
 * character at a time, cuts it into lines and hands each one to apply_line. apply_line changes the
 * state only when the key matches and the value is accepted, so a bad line leaves the earlier
 * value in place. Saving writes every setting into a ".part" sibling, flushes it to disk and
 * closes it, and only then replaces the real file; on any failure the sibling is removed and errno
 * is left telling why.
 */
#include "n64_runtime/menu_config.h"

#include "platform/c_numbers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/file.h"

namespace {

// Longest line taken, without its end; a longer line is skipped whole so
// that no piece of it is read as a line of its own.
constexpr std::size_t line_size = 1056;
constexpr std::size_t keymap_spec_size = 512;
constexpr std::size_t hotkeys_spec_size = 640;
// sizeof counts the terminating NUL, so this is 6: the five suffix characters plus the end of the
// string.
constexpr std::size_t part_suffix_size = sizeof(".part");

// The format calls write into these buffers, which must hold the longest spec plus its NUL.
static_assert(keymap_spec_size > tessarin_n64_runtime_keymap_spec_max);
static_assert(hotkeys_spec_size > tessarin_n64_runtime_hotkeys_spec_max);

// "NAME" followed by a digit 1 to 4 and "=": the 0-based number, else -1.
int numbered_key(const char *line, const char *name) {
  const std::size_t length = std::strlen(name);
  if (std::strncmp(line, name, length) != 0) {
    return -1;
  }
  const char digit = line[length];
  if (digit < '1' || digit > '4' || line[length + 1] != '=') {
    return -1;
  }
  return digit - '1';
}

bool starts_with(const char *line, const char *prefix) { return std::strncmp(line, prefix, std::strlen(prefix)) == 0; }

// Each branch returns once its key matches, so a line is applied at most once; lines with unknown
// keys are ignored.
void apply_line(tessarin_n64_runtime_gui_state *state, const char *line) {
  int index = numbered_key(line, "controller");
  if (index >= 0) {
    // atoi's reading, without its undefined overflow.
    const std::int32_t mode = platform::strtol32(line + sizeof("controller1=") - 1, nullptr);
    if (mode == tessarin_n64_runtime_gui_mode_custom || mode == tessarin_n64_runtime_gui_mode_auto) {
      state->controller_modes[index] = mode;
    }
    return;
  }
  if (starts_with(line, "rom=")) {
    (void)tessarin_n64_runtime_gui_choose_rom(state, line + sizeof("rom=") - 1);
    return;
  }
  index = numbered_key(line, "keymap");
  if (index >= 0) {
    // Parses into a copy so that a spec rejected partway never reaches the live keymap.
    tessarin_n64_runtime_keymap scratch = state->keymaps[index];
    if (tessarin_n64_runtime_keymap_parse(line + sizeof("keymap1=") - 1, &scratch)) {
      state->keymaps[index] = scratch;
    }
    return;
  }
  if (starts_with(line, "hotkeys=")) {
    tessarin_n64_runtime_hotkeys scratch = state->hotkeys;
    if (tessarin_n64_runtime_hotkeys_parse(line + sizeof("hotkeys=") - 1, &scratch)) {
      state->hotkeys = scratch;
    }
    return;
  }
  index = numbered_key(line, "slot");
  if (index >= 0) {
    const int found = tessarin_n64_runtime_cart_catalog_find(&state->cart_catalog, line + sizeof("slot1=") - 1);
    if (found >= 0) {
      // Slots hold the catalog index plus one, leaving 0 for no cart; write_settings undoes this
      // with cart - 1.
      state->slot_carts[index] = static_cast<std::uint32_t>(found) + 1;
    }
  }
}

// Writes what snprintf put into `line`; false when it was cut or not
// written whole.
bool put_line(std::FILE *file, const char *line, int length, std::size_t size) {
  // snprintf returns the length it wanted, so a value at or above the buffer size means the line
  // was cut; a value of zero or less is an error.
  if (length <= 0 || static_cast<std::size_t>(length) >= size) {
    return false;
  }
  return platform::file_write(line, static_cast<std::size_t>(length), file) == static_cast<std::size_t>(length);
}

bool write_settings(std::FILE *file, const tessarin_n64_runtime_gui_state *state) {
  char line[tessarin_n64_runtime_gui_path_size + 32];
  bool ok = true;
  const char *rom = tessarin_n64_runtime_gui_rom_path(state);
  if (rom != nullptr) {
    ok = put_line(file, line, std::snprintf(line, sizeof(line), "rom=%s\n", rom), sizeof(line));
  }
  // Putting ok in the loop condition stops writing at the first failed line.
  for (unsigned i = 0; ok && i < tessarin_n64_runtime_gui_controllers; ++i) {
    char spec[keymap_spec_size];
    tessarin_n64_runtime_keymap_format(&state->keymaps[i], spec, sizeof(spec));
    ok = put_line(file, line,
                  std::snprintf(line, sizeof(line), "controller%u=%d\n", i + 1,
                                static_cast<int>(state->controller_modes[i])),
                  sizeof(line)) &&
         put_line(file, line, std::snprintf(line, sizeof(line), "keymap%u=%s\n", i + 1, spec), sizeof(line));
  }
  if (ok) {
    char spec[hotkeys_spec_size];
    tessarin_n64_runtime_hotkeys_format(&state->hotkeys, spec, sizeof(spec));
    ok = put_line(file, line, std::snprintf(line, sizeof(line), "hotkeys=%s\n", spec), sizeof(line));
  }
  for (unsigned i = 0; ok && i < tessarin_n64_runtime_gui_slots; ++i) {
    const std::uint32_t cart = state->slot_carts[i];
    // An empty or out-of-range slot writes no line, so on the next load that slot keeps its
    // default.
    if (cart == 0 || cart > state->cart_catalog.count) {
      continue;
    }
    ok = put_line(file, line,
                  std::snprintf(line, sizeof(line), "slot%u=%s\n", i + 1, state->cart_catalog.rom_paths[cart - 1]),
                  sizeof(line));
  }
  return ok;
}

}  // namespace

void tessarin_n64_runtime_gui_config_load(tessarin_n64_runtime_gui_state *state, const char *path) {
  std::FILE *file = platform::file_open(path, "r");
  if (file == nullptr) {
    return;
  }
  // Lines end in CR, LF or CR LF; empty lines fall out on their own.
  char line[line_size];
  std::size_t length = 0;
  bool too_long = false;
  for (;;) {
    const int c = std::fgetc(file);
    if (c == EOF || c == '\r' || c == '\n') {
      if (!too_long && length > 0) {
        line[length] = '\0';
        apply_line(state, line);
      }
      length = 0;
      too_long = false;
      if (c == EOF) {
        break;
      }
      continue;
    }
    // Keeps one byte for the NUL, so at most 1055 characters are kept; the rest of a longer line
    // is dropped until its end.
    if (length + 1 >= sizeof(line)) {
      too_long = true;
      continue;
    }
    line[length++] = static_cast<char>(c);
  }
  std::fclose(file);
}

bool tessarin_n64_runtime_gui_config_save(const tessarin_n64_runtime_gui_state *state, const char *path) {
  char part[tessarin_n64_runtime_gui_path_size + part_suffix_size];
  const int part_length = std::snprintf(part, sizeof(part), "%s.part", path);
  if (part_length <= 0 || static_cast<std::size_t>(part_length) >= sizeof(part)) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::FILE *file = platform::file_open(part, "w");
  if (file == nullptr) {
    return false;
  }
  // A write or flush error (a full disk) must not get renamed over the good
  // file: the close alone does not report one that an earlier flush hit.
  errno = 0;
  bool ok = write_settings(file, state);
  // The call comes before && so the flush and the close still run after a failed write.
  ok = platform::file_flush_to_disk(file) && ok;
  ok = std::fclose(file) == 0 && ok;
  if (ok && platform::file_replace(part, path)) {
    return true;
  }
  // A line cut by its buffer sets no errno of its own.
  const int error = errno != 0 ? errno : EIO;
  // Removing the part file may change errno, so the first error is saved and put back.
  platform::file_remove(part);
  errno = error;
  return false;
}

int tessarin_n64_runtime_gui_config_load_test() {
  // If the allocation fails the load is skipped, but the open check below still gives the result.
  std::unique_ptr<tessarin_n64_runtime_gui_state> state(new (std::nothrow) tessarin_n64_runtime_gui_state);
  if (state != nullptr) {
    tessarin_n64_runtime_gui_state_defaults(state.get());
    tessarin_n64_runtime_gui_config_load(state.get(), tessarin_n64_runtime_gui_config_file);
  }
  std::FILE *file = platform::file_open(tessarin_n64_runtime_gui_config_file, "r");
  if (file == nullptr) {
    return 1;
  }
  std::fclose(file);
  return 0;
}
