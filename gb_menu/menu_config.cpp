/*
 * Loads and saves the menu's settings as key=value lines and rebuilds the key names shown on
 * screen. Loading reads the file through read_line, trims each line, splits it at the first '='
 * and hands the pair to apply_setting. apply_setting keeps a value only when its parser accepts
 * it, so a bad value leaves what tessarin_gb_runtime_menu_state_init set. Saving writes the *_text
 * fields, not the key codes, so tessarin_gb_runtime_menu_refresh_key_descriptions must run after
 * keys change and before a save. Both load and save ask tessarin_gb_runtime_menu_config_path for
 * the path on each call.
 */
#include "gb_menu/menu_config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gb_menu/menu_paths.h"
#include "gb_runtime/display_scale.h"
#include "gb_runtime/file_util.h"
#include "gb_runtime/key_config.h"
#include "gb_runtime/string_util.h"
#include "platform/environment.h"
#include "platform/file.h"

namespace {

// Size of the settings path copy; when tessarin_gb_runtime_copy_text reports failure for the path,
// ensure_config_parent_directory returns -1 and the save stops.
constexpr std::size_t path_buffer_size = 512;
// Longest line taken, without its end; a longer one is dropped whole, so
// that no piece of it is read as a line of its own.
constexpr std::size_t longest_line = 511;

// Only space and tab count as blanks; trim_line handles CR and LF separately.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A key name that the loader takes: 0 means "not a key".
void load_single_key(std::int32_t *field, const char *value) {
  const std::int32_t code = tessarin_gb_runtime_key_config_key_from_name(value);
  // A rejected name keeps the earlier value, such as the default binding.
  if (code != 0) {
    *field = code;
  }
}

void load_binding_list(std::int32_t field[8], const char *value) {
  std::int32_t scratch[8];
  // The list is parsed into scratch first, so a list the parser rejects (non-zero result) leaves
  // all eight entries as they were instead of half-written.
  if (tessarin_gb_runtime_key_config_parse(scratch, value) == 0) {
    std::memcpy(field, scratch, sizeof(scratch));
  }
}

// Keys are matched exactly and case-sensitively. An unknown key is ignored, and a repeated key
// ends with its last accepted value.
void apply_setting(tessarin_gb_runtime_menu_state *state, const char *key, const char *value) {
  if (std::strcmp(key, "slot1_keys") == 0) {
    load_binding_list(state->slot1_keys, value);
  } else if (std::strcmp(key, "slot2_keys") == 0) {
    load_binding_list(state->slot2_keys, value);
  } else if (std::strcmp(key, "fast_key") == 0) {
    load_single_key(&state->fast_key, value);
  } else if (std::strcmp(key, "screenshot_key") == 0) {
    load_single_key(&state->screenshot_key, value);
  } else if (std::strcmp(key, "escape_key") == 0) {
    load_single_key(&state->escape_key, value);
  } else if (std::strcmp(key, "turbo_hold_key") == 0) {
    load_single_key(&state->turbo_hold_key, value);
  } else if (std::strcmp(key, "reset_key") == 0) {
    load_single_key(&state->reset_key, value);
  } else if (std::strcmp(key, "recent_slot1_rom") == 0) {
    // Only a bare .gb or .gbc name is kept here; whether the file is in roms is left to
    // tessarin_gb_runtime_menu_validate_launch_selection.
    if (tessarin_gb_runtime_menu_rom_filename_valid(value)) {
      (void)tessarin_gb_runtime_copy_text(state->slot1, sizeof(state->slot1), value);
    }
  } else if (std::strcmp(key, "display_scale") == 0) {
    std::uint32_t scale = 0;
    // The scale is written only when the parser returns 0, so a bad text keeps the current scale.
    if (tessarin_display_scale_parse(value, &scale) == 0) {
      state->scale = scale;
    }
  }
}

// Reads the next line without its LF (or CR LF) into `line`, which holds
// longest_line + 2 bytes. False at the end of the file; *too_long when the
// line has more than longest_line bytes (`line` then holds a part of it).
bool read_line(std::FILE *file, char *line, bool *too_long) {
  std::size_t length = 0;
  bool any = false;
  *too_long = false;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    // any is set for a blank line that has only an LF, so that line is not taken for the end of
    // the file. A last line without an LF is still returned.
    any = true;
    if (c == '\n') {
      break;
    }
    // One byte more than the limit may be the CR of a CR LF end.
    if (length <= longest_line) {
      line[length++] = static_cast<char>(c);
    } else {
      *too_long = true;
    }
  }
  if (length > 0 && line[length - 1] == '\r') {
    --length;
  }
  *too_long = *too_long || length > longest_line;
  line[length] = '\0';
  return any;
}

// Only the stream error flag decides the result. The caller checks the flush and close separately.
bool write_all(std::FILE *file, const tessarin_gb_runtime_menu_state *state) {
  char scale_text[16];
  tessarin_display_scale_format(state->scale, scale_text, sizeof(scale_text));
  std::fputs("# TESSARIN EMULATOR GB Runtime settings\n", file);
  std::fprintf(file, "slot1_keys=%s\n", state->slot1_keys_text);
  std::fprintf(file, "slot2_keys=%s\n", state->slot2_keys_text);
  std::fprintf(file, "fast_key=%s\n", state->fast_key_text);
  std::fprintf(file, "screenshot_key=%s\n", state->screenshot_key_text);
  std::fprintf(file, "escape_key=%s\n", state->escape_key_text);
  std::fprintf(file, "turbo_hold_key=%s\n", state->turbo_hold_key_text);
  std::fprintf(file, "reset_key=%s\n", state->reset_key_text);
  std::fprintf(file, "recent_slot1_rom=%s\n", state->slot1);
  std::fprintf(file, "display_scale=%s\n", scale_text);
  return std::ferror(file) == 0;
}

}  // namespace

const char *tessarin_gb_runtime_menu_config_path() {
  const char *value = platform::environment_get("GB_RUNTIME_KEY_CONFIG");
  if (value != nullptr && value[0] != '\0') {
    return value;
  }
  return TESSARIN_GB_RUNTIME_MENU_CONFIG_DEFAULT_PATH;
}

void tessarin_gb_runtime_menu_state_init(tessarin_gb_runtime_menu_state *state, const char *host) {
  // The values come first because init_values zeroes the whole state, which would wipe bindings
  // set before it.
  tessarin_gb_runtime_menu_state_init_values(state, host);
  tessarin_gb_runtime_key_config_slot1_default(state->slot1_keys);
  tessarin_gb_runtime_key_config_slot2_default(state->slot2_keys);
  state->fast_key = tessarin_gb_runtime_key_config_fast_default();
  state->screenshot_key = tessarin_gb_runtime_key_config_screenshot_default();
  state->escape_key = tessarin_gb_runtime_key_config_escape_default();
  state->turbo_hold_key = tessarin_gb_runtime_key_config_turbo_hold_default();
  state->reset_key = tessarin_gb_runtime_key_config_reset_default();
}

// Leading blanks are removed by moving the rest, terminator included, to the start, so the
// caller's pointer stays valid. Trailing bytes are cut from the end. Example: "  a=b \r" becomes
// "a=b".
void trim_line(char *line) {
  if (line == nullptr) {
    return;
  }
  if (is_blank(line[0])) {
    std::size_t skip = 0;
    while (is_blank(line[skip])) {
      ++skip;
    }
    std::memmove(line, line + skip, std::strlen(line + skip) + 1);
  }
  std::size_t length = std::strlen(line);
  while (length > 0) {
    const char last = line[length - 1];
    if (!is_blank(last) && last != '\r' && last != '\n') {
      break;
    }
    line[--length] = '\0';
  }
}

int ensure_config_parent_directory(const char *path) {
  char buffer[path_buffer_size];
  if (path == nullptr || !tessarin_gb_runtime_copy_text(buffer, sizeof(buffer), path)) {
    return -1;
  }
  // Only the last '/' is cut, e.g. the default path ensures "config". A path with no '/', or whose
  // only '/' is the first byte, needs no folder.
  char *slash = std::strrchr(buffer, '/');
  if (slash == nullptr || slash == buffer) {
    return 0;
  }
  *slash = '\0';
  return tessarin_gb_runtime_ensure_directory(buffer) == 0 ? 0 : -1;
}

void tessarin_gb_runtime_menu_load_config_file(tessarin_gb_runtime_menu_state *state) {
  // A file that cannot be opened leaves the state untouched, so a first run keeps the defaults.
  std::FILE *file = platform::file_open(tessarin_gb_runtime_menu_config_path(), "r");
  if (file == nullptr) {
    return;
  }
  char line[longest_line + 2];
  bool too_long = false;
  while (read_line(file, line, &too_long)) {
    // The over-long line is skipped whole; read_line has already consumed the rest of it.
    if (too_long) {
      continue;
    }
    trim_line(line);
    // Only a '#' at the first non-blank byte marks a comment; a '#' later in a value stays part of
    // it.
    if (line[0] == '\0' || line[0] == '#') {
      continue;
    }
    // The split is at the first '=', so a value may itself contain '='. Key and value are trimmed
    // again for blanks around the '='.
    char *equals = std::strchr(line, '=');
    if (equals == nullptr) {
      continue;
    }
    *equals = '\0';
    char *key = line;
    char *value = equals + 1;
    trim_line(key);
    trim_line(value);
    apply_setting(state, key, value);
  }
  std::fclose(file);
}

int tessarin_gb_runtime_menu_save_config_file(const tessarin_gb_runtime_menu_state *state) {
  const char *path = tessarin_gb_runtime_menu_config_path();
  // The folder must exist before the .part file can be opened beside the target.
  if (ensure_config_parent_directory(path) != 0) {
    return -1;
  }
  // Written beside the file and renamed over it, so a failed save leaves the
  // previous settings whole.
  char part_path[path_buffer_size + 8];
  // snprintf reports the full length it wanted, so a path too long for part_path fails here
  // instead of writing to a cut name.
  if (std::snprintf(part_path, sizeof(part_path), "%s.part", path) >= static_cast<int>(sizeof(part_path))) {
    return -1;
  }
  std::FILE *file = platform::file_open(part_path, "w");
  if (file == nullptr) {
    return -1;
  }
  bool ok = write_all(file, state);
  // fclose is evaluated before ok, so the file is closed even after a failure. ok gathers every
  // step's result.
  ok = platform::file_flush_to_disk(file) && ok;
  ok = std::fclose(file) == 0 && ok;
  if (ok && !platform::file_replace(part_path, path)) {
    ok = false;
  }
  if (!ok) {
    // errno is kept across the removal, so the caller sees the error of the failed step, not of
    // the cleanup.
    const int error = errno;
    (void)platform::file_remove(part_path);
    errno = error;
    return -1;
  }
  return 0;
}

void tessarin_gb_runtime_menu_refresh_key_descriptions(tessarin_gb_runtime_menu_state *state) {
  tessarin_gb_runtime_key_config_describe(state->slot1_keys, state->slot1_keys_text, sizeof(state->slot1_keys_text));
  tessarin_gb_runtime_key_config_describe(state->slot2_keys, state->slot2_keys_text, sizeof(state->slot2_keys_text));
  // An unknown code gives an empty text, which the key config screen shows as UNKNOWN.
  struct single {
    std::int32_t code;
    char *text;
  };
  const single singles[] = {
      {state->fast_key, state->fast_key_text},
      {state->screenshot_key, state->screenshot_key_text},
      {state->escape_key, state->escape_key_text},
      {state->turbo_hold_key, state->turbo_hold_key_text},
      {state->reset_key, state->reset_key_text},
  };
  for (const single &entry : singles) {
    const char *name = tessarin_gb_runtime_key_config_key_name(entry.code);
    (void)tessarin_gb_runtime_copy_text(entry.text, 64, name != nullptr ? name : "");
  }
}
