// Hotkey tables, SPEC text and the core's joystick mapping strings (no SDL
// here, so the session side builds without it).
#include "n64_runtime/hotkeys.h"

#include <cstdio>

#include "n64_runtime/spec_number.h"

// The order must match tessarin_n64_runtime_hotkey_labels and the SPEC entry order. Too many names
// fail the build, and too few leave null entries at the end.
const char *const tessarin_n64_runtime_hotkey_core_names[tessarin_n64_runtime_hotkey_count] = {
    "Stop",          "Fullscreen",      "Save State",      "Load State",   "Increment Slot",
    "Reset",         "Speed Down",      "Speed Up",        "Screenshot",   "Pause",
    "Mute",          "Increase Volume", "Decrease Volume", "Fast Forward", "Speed Limiter Toggle",
    "Frame Advance", "Gameshark",       "Slot 0",          "Slot 1",       "Slot 2",
    "Slot 3",        "Slot 4",          "Slot 5",          "Slot 6",       "Slot 7",
    "Slot 8",        "Slot 9",
};

const char *const tessarin_n64_runtime_hotkey_labels[tessarin_n64_runtime_hotkey_count] = {
    "STOP",          "FULLSCREEN",    "SAVE STATE",    "LOAD STATE",    "NEXT SLOT",
    "RESET",         "SPEED DOWN",    "SPEED UP",      "SCREENSHOT",    "PAUSE",
    "MUTE",          "VOLUME UP",     "VOLUME DOWN",   "FAST FORWARD",  "SPEED LIMITER",
    "FRAME ADVANCE", "GAMESHARK",     "SELECT SLOT 0", "SELECT SLOT 1", "SELECT SLOT 2",
    "SELECT SLOT 3", "SELECT SLOT 4", "SELECT SLOT 5", "SELECT SLOT 6", "SELECT SLOT 7",
    "SELECT SLOT 8", "SELECT SLOT 9",
};

namespace {

bool expect(const char **cursor, char c) {
  // The cursor advances past c only when it matches, so a mismatch leaves it where it was.
  if (**cursor != c) return false;
  ++*cursor;
  return true;
}

}  // namespace

void tessarin_n64_runtime_hotkeys_defaults(tessarin_n64_runtime_hotkeys *set) {
  if (set == nullptr) return;
  // Joystick -1 marks each entry unassigned, which makes hotkey_joy_mapping write an empty string.
  for (tessarin_n64_runtime_hotkey &hotkey : set->hotkeys) hotkey = {0, 0, 0, -1};
}

bool tessarin_n64_runtime_hotkeys_parse(const char *spec, tessarin_n64_runtime_hotkeys *set) {
  if (spec == nullptr || set == nullptr) return false;
  const char *cursor = spec;
  for (int i = 0; i < tessarin_n64_runtime_hotkey_count; ++i) {
    tessarin_n64_runtime_hotkey hotkey{};
    if (!read_spec_number(&cursor, &hotkey.kind) || !expect(&cursor, ':')) return false;
    if (!read_spec_number(&cursor, &hotkey.code) || !expect(&cursor, ':')) return false;
    if (!read_spec_number(&cursor, &hotkey.value) || !expect(&cursor, ':')) return false;
    if (!read_spec_number(&cursor, &hotkey.joystick)) return false;
    // Every entry except the last must be followed by a comma, and the last by the end of the
    // text, so extra entries or trailing text fail.
    const char terminator = i + 1 < tessarin_n64_runtime_hotkey_count ? ',' : '\0';
    if (*cursor != terminator) return false;
    if (terminator != '\0') ++cursor;
    // Ranges are checked only after the separators, so an entry is stored only when it is whole.
    // Entries stored earlier stay written if a later one fails.
    if (hotkey.kind < 0 || hotkey.kind > 4) return false;
    if (hotkey.code < 0 || hotkey.code > 65535) return false;
    // A value of -128..128 covers an axis direction by its sign or a hat value.
    if (hotkey.value < -128 || hotkey.value > 128) return false;
    if (hotkey.joystick < -1 || hotkey.joystick > 255) return false;
    set->hotkeys[i] = hotkey;
  }
  return true;
}

void tessarin_n64_runtime_hotkeys_format(const tessarin_n64_runtime_hotkeys *set, char *buf, std::size_t size) {
  if (set == nullptr || buf == nullptr || size == 0) return;
  buf[0] = '\0';
  std::size_t used = 0;
  for (int i = 0; i < tessarin_n64_runtime_hotkey_count; ++i) {
    const tessarin_n64_runtime_hotkey &h = set->hotkeys[i];
    // Writing at buf + used appends each entry, and only the first entry gets no comma.
    const int n = std::snprintf(buf + used, size - used, "%s%d:%d:%d:%d", i == 0 ? "" : ",", h.kind, h.code,
                                h.value, h.joystick);
    // On truncation snprintf returns the full length it wanted, so n >= the remaining space
    // detects it. The cut text is terminated and the remaining entries are dropped.
    if (n < 0 || static_cast<std::size_t>(n) >= size - used) {
      buf[size - 1] = '\0';
      return;
    }
    used += static_cast<std::size_t>(n);
  }
}

void tessarin_n64_runtime_hotkey_joy_mapping(const tessarin_n64_runtime_hotkey *hotkey, char *buf, std::size_t size) {
  if (buf == nullptr || size == 0) return;
  buf[0] = '\0';
  // Keys carry joystick -1, so like unassigned hotkeys they get an empty string.
  if (hotkey == nullptr || hotkey->joystick < 0) return;
  switch (hotkey->kind) {
    case tessarin_n64_runtime_binding_joy_button:
      std::snprintf(buf, size, "J%dB%d", hotkey->joystick, hotkey->code);
      break;
    case tessarin_n64_runtime_binding_joy_axis:
      // The axis direction comes from the sign of value: 0 and positive values give '+'.
      std::snprintf(buf, size, "J%dA%d%c", hotkey->joystick, hotkey->code, hotkey->value < 0 ? '-' : '+');
      break;
    case tessarin_n64_runtime_binding_joy_hat:
      std::snprintf(buf, size, "J%dH%dV%d", hotkey->joystick, hotkey->code, hotkey->value);
      break;
    // Key bindings and any other kind produce no text, and buf stays empty.
    default:
      break;
  }
}
