/*
 * Converts input bindings between 32-bit codes, settings names and SDL events, and keeps the table
 * of open SDL game controllers and joysticks that those bindings point to. Keyboard bindings keep
 * SDL key codes. Controller and joystick inputs take negative codes: unscoped ranges that match
 * any device, or scoped codes that pack a device slot, a kind and an index. Slots map identity
 * texts to numbers and are filled both by name parsing and by event capture. Each open device gets
 * its identity from a hash of its properties plus an ordinal, and a scoped binding is matched by
 * finding the open device whose identity equals its slot's.
 */
#include "gb_runtime/key_config.h"

#include "platform/c_numbers.h"

#include "gb_runtime/string_util.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Code ranges. Each unscoped range counts down from its base.
constexpr std::int32_t controller_button_base = -100000;
// The is_controller_code test and key naming use this wider bound. The decoding used for matching
// stops at the 15 named buttons.
constexpr std::int32_t controller_button_last = -100020;  // wider than the 15 named buttons
constexpr std::int32_t controller_axis_pos_base = -101000;
constexpr std::int32_t controller_axis_neg_base = -102000;
constexpr std::int32_t joystick_button_base = -103000;
constexpr std::int32_t joystick_axis_pos_base = -104000;
constexpr std::int32_t joystick_axis_neg_base = -105000;
constexpr std::int32_t joystick_hat_base = -106000;
// A scoped code is scoped_base - 10000*slot - 1000*kind - index, so the 640000 codes down to
// scoped_last hold slots 0 to 63, kinds 0 to 9 and indexes 0 to 999. For example, slot 2, kind 4,
// index 7 gives -2024007.
constexpr std::int32_t scoped_base = -2000000;
constexpr std::int32_t scoped_last = -2639999;

constexpr int controller_button_count = 15;
constexpr int controller_axis_count = 6;
constexpr int joystick_button_count = 128;
constexpr int joystick_axis_count = 32;
constexpr int joystick_hat_count = 16;

// These kinds sit in the thousands digit of a scoped code. Decoding accepts only 1 to 7, and the
// first three are the controller kinds that need an SDL game controller.
enum scoped_kind : int {
  kind_controller_button = 1,
  kind_controller_axis_pos = 2,
  kind_controller_axis_neg = 3,
  kind_joystick_button = 4,
  kind_joystick_axis_pos = 5,
  kind_joystick_axis_neg = 6,
  kind_joystick_hat = 7,
};

// Axis values past this magnitude count as a press, in the positive or the negative direction.
constexpr int axis_threshold = 16000;
constexpr std::int32_t key_right_shift = 0x400000E5;
constexpr std::int32_t key_return = 0x0D;
// SDL names these two keys with a comma, which would split a binding list.
constexpr std::int32_t key_comma = 0x2C;
constexpr std::int32_t key_keypad_comma = SDLK_KP_COMMA;

struct key_alias {
  const char *name;
  std::int32_t code;
};
// These are read before SDL's key names, and either alias of a pair is accepted. For four of these
// codes the key-name function writes the alias instead of SDL's name.
constexpr std::array<key_alias, 10> key_aliases = {{{"RSHIFT", key_right_shift},
                                                    {"RIGHTSHIFT", key_right_shift},
                                                    {"RETURN", key_return},
                                                    {"ENTER", key_return},
                                                    {"UP", SDLK_UP},
                                                    {"DOWN", SDLK_DOWN},
                                                    {"LEFT", SDLK_LEFT},
                                                    {"RIGHT", SDLK_RIGHT},
                                                    {"COMMA", key_comma},
                                                    {"KEYPAD COMMA", key_keypad_comma}}};

// Indexed by SDL controller button number. Scoped names, and the reading of them, drop the "PAD_"
// prefix by skipping four characters.
constexpr std::array<const char *, controller_button_count> controller_button_names = {
    "PAD_A",         "PAD_B",         "PAD_X",         "PAD_Y",           "PAD_BACK",
    "PAD_GUIDE",     "PAD_START",     "PAD_LSTICK",    "PAD_RSTICK",      "PAD_LSHOULDER",
    "PAD_RSHOULDER", "PAD_DPAD_UP",   "PAD_DPAD_DOWN", "PAD_DPAD_LEFT",   "PAD_DPAD_RIGHT",
};

// Indexed by SDL controller axis number. Scoped names use them bare with a sign ("LX+"); unscoped
// names add PAD_ and _POS or _NEG.
constexpr std::array<const char *, controller_axis_count> controller_axis_names = {"LX", "LY", "RX", "RY", "LT", "RT"};

struct direction {
  const char *name;
  std::uint8_t mask;
};
// The order fixes the hat index: a hat input is stored as hat * 4 + its position here, so hat 1
// LEFT is index 7.
constexpr std::array<direction, 4> directions = {{{"UP", SDL_HAT_UP},
                                                  {"RIGHT", SDL_HAT_RIGHT},
                                                  {"DOWN", SDL_HAT_DOWN},
                                                  {"LEFT", SDL_HAT_LEFT}}};

constexpr std::size_t identity_size = 40;  // "%016llx-%u" with room to spare
// This is the same 64 slots that the slot field of a scoped code can carry.
constexpr int device_slot_count = 64;
constexpr std::size_t name_size = 96;
// The names come from a ring of buffers, so a returned name stays valid only until eight more
// names are made.
constexpr std::size_t name_ring_count = 8;
// At most 16 devices are open at once. Further devices stay closed until an entry frees.
constexpr int open_device_count = 16;
// This is the largest list text that parse accepts, terminator included.
constexpr std::size_t list_text_size = 1536;

// Maps a scoped code's slot number to a device identity text. A used slot stays taken until
// forget_device_slots clears all of them.
struct binding_device {
  bool used;
  char identity[identity_size];
};

// One open SDL device. Its controller is null for a plain joystick, and its identity is the hash
// in hex plus an ordinal that tells apart devices with equal hashes.
struct open_device {
  SDL_GameController *controller;
  SDL_Joystick *joystick;  // null marks a free entry
  SDL_JoystickID instance_id;
  std::uint64_t identity_hash;
  std::uint32_t ordinal;
  char identity[identity_size];
};

std::array<binding_device, device_slot_count> binding_devices{};
std::array<std::array<char, name_size>, name_ring_count> controller_names{};
std::size_t controller_name_index = 0;
std::array<open_device, open_device_count> open_devices{};

// Hands out the ring buffers in turn. The index is kept below the ring count, so it never grows
// without bound.
char *next_name_buffer() {
  char *buffer = controller_names[controller_name_index % name_ring_count].data();
  controller_name_index = (controller_name_index + 1) % name_ring_count;
  return buffer;
}

// Returns null for any number outside the 15 names. A negative number becomes a large unsigned
// value and fails the same test.
const char *controller_button_name(int button) {
  if (static_cast<unsigned>(button) >= controller_button_names.size()) {
    return nullptr;
  }
  return controller_button_names[static_cast<std::size_t>(button)];
}

// Codes count down, so base is the upper bound and last the lower; both are included.
bool in_range(std::int32_t code, std::int32_t base, std::int32_t last) { return code <= base && code >= last; }

// Slot of an identity, entering it in the first free slot when new.
int binding_device_slot(const char *identity) {
  if (identity == nullptr) {
    return -1;
  }
  // The identity is looked up first so that each device keeps one slot, and only a new identity
  // reaches the second loop. The result is -1 when the text is null or too long, or when all 64
  // slots are taken.
  for (int slot = 0; slot < device_slot_count; ++slot) {
    if (binding_devices[slot].used && std::strcmp(binding_devices[slot].identity, identity) == 0) {
      return slot;
    }
  }
  for (int slot = 0; slot < device_slot_count; ++slot) {
    binding_device &entry = binding_devices[slot];
    if (!entry.used) {
      // A cut identity would never compare equal again and would eat a slot
      // on every lookup: refuse it instead.
      if (!tessarin_gb_runtime_copy_text(entry.identity, sizeof entry.identity, identity)) {
        entry.identity[0] = '\0';
        return -1;
      }
      entry.used = true;
      return slot;
    }
  }
  return -1;
}

struct scoped_code {
  int slot;
  int kind;
  int index;
};

// Splits a code of the scoped range; false for any other code.
bool decode_scoped(std::int32_t code, scoped_code *out) {
  if (!in_range(code, scoped_base, scoped_last)) {
    return false;
  }
  // The value runs from 0 to 639999; -2024007 gives 24007, which is slot 2, kind 4, index 7. The
  // slot always stays below 64, but the kind may still be 0, 8 or 9 at this point.
  const int value = scoped_base - code;
  out->slot = value / 10000;
  out->kind = (value % 10000) / 1000;
  out->index = value % 1000;
  return true;
}

// A scoped code whose slot is in use and whose kind is known.
bool decode_valid_scoped(std::int32_t code, scoped_code *out) {
  // The index is not checked against its kind's limit here. scoped_name prints UNKNOWN or AXIS for
  // controller indexes beyond the name tables.
  return decode_scoped(code, out) && binding_devices[out->slot].used && out->kind >= kind_controller_button &&
         out->kind <= kind_joystick_hat;
}

// The inverse of decode_scoped. Callers keep the slot below 64, the kind between 1 and 7 and the
// index below 1000, so the fields never spill into each other.
std::int32_t make_scoped(int slot, int kind, int index) {
  return scoped_base - 10000 * slot - 1000 * kind - index;
}

// "PAD_" + name + suffix; an empty text and false when it does not fit.
bool format_prefixed_suffixed_name(char *out, std::size_t size, const char *name, const char *suffix) {
  if (size == 0) {
    return false;
  }
  // The 5 covers "PAD_" and the terminator: "LX" with "_POS" needs 2 + 4 + 5 = 11 bytes.
  if (std::strlen(name) + std::strlen(suffix) + 5 > size) {
    out[0] = '\0';
    return false;
  }
  std::snprintf(out, size, "PAD_%s%s", name, suffix);
  return true;
}

// A decimal number: not empty, read whole by strtol, at most 100000 as
// unsigned (so negative numbers are refused).
bool decimal_number(const char *text, unsigned long *out) {
  if (text[0] == '\0') {
    return false;
  }
  char *end = nullptr;
  errno = 0;
  const std::int32_t value = platform::strtol32(text, &end);
  // The whole text must be read as the number: "12x" stops at 'x' and is refused.
  if (end == text || *end != '\0') {
    return false;
  }
  // Taken as unsigned 32-bit, as the 32-bit long converts.
  const unsigned long as_unsigned = static_cast<std::uint32_t>(value);
  // "-1" reads as 4294967295 and is refused here, as is 100001.
  if (as_unsigned > 100000UL) {
    return false;
  }
  *out = as_unsigned;
  return true;
}

// The same for the `length` (1 to 15) characters at `text`.
bool decimal_number_span(const char *text, std::size_t length, unsigned long *out) {
  // Longer spans are refused rather than cut, since the 16-byte copy holds 15 characters and a
  // terminator.
  if (length < 1 || length > 15) {
    return false;
  }
  char buffer[16];
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return decimal_number(buffer, out);
}

bool starts_with(const char *text, const char *prefix) {
  // An empty prefix matches any text.
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Formats a valid scoped code into the PAD@ or JOY@ form that scoped_key_from_name reads back. For
// example, slot 2 with kind 4 and index 7 gives "JOY@<identity of slot 2>:B7". The text lives in a
// ring buffer.
const char *scoped_name(const scoped_code &scoped) {
  char *buffer = next_name_buffer();
  const char *identity = binding_devices[scoped.slot].identity;
  const int i = scoped.index;
  switch (scoped.kind) {
    case kind_controller_button: {
      const char *name = controller_button_name(i);
      std::snprintf(buffer, name_size, "PAD@%s:%s", identity, name != nullptr ? name + 4 : "UNKNOWN");
      break;
    }
    case kind_controller_axis_pos:
    case kind_controller_axis_neg: {
      const char *axis = i < controller_axis_count ? controller_axis_names[static_cast<std::size_t>(i)] : "AXIS";
      std::snprintf(buffer, name_size, "PAD@%s:%s%c", identity, axis,
                    scoped.kind == kind_controller_axis_pos ? '+' : '-');
      break;
    }
    case kind_joystick_button:
      std::snprintf(buffer, name_size, "JOY@%s:B%d", identity, i);
      break;
    case kind_joystick_axis_pos:
    case kind_joystick_axis_neg:
      std::snprintf(buffer, name_size, "JOY@%s:A%d%c", identity, i, scoped.kind == kind_joystick_axis_pos ? '+' : '-');
      break;
    default:
      // The only kind left is the hat: index 7 prints as hat 1 with LEFT.
      std::snprintf(buffer, name_size, "JOY@%s:H%d%s", identity, i / 4, directions[static_cast<std::size_t>(i % 4)].name);
      break;
  }
  return buffer;
}

// The input part of a scoped name ("A", "LT+", "B7", "A3-", "H1LEFT"):
// true with its kind and index, false when it names no input.
bool scoped_input_from_name(bool pad, const char *rest, int *kind, int *index) {
  // Pad names are matched whole, first against every button and then against every axis with its
  // sign, so "LX+" gives kind 2, index 0.
  if (pad) {
    for (int button = 0; button < controller_button_count; ++button) {
      if (std::strcmp(rest, controller_button_name(button) + 4) == 0) {
        *kind = kind_controller_button;
        *index = button;
        return true;
      }
    }
    for (int axis = 0; axis < controller_axis_count; ++axis) {
      char candidate[16];
      std::snprintf(candidate, sizeof candidate, "%s+", controller_axis_names[static_cast<std::size_t>(axis)]);
      if (std::strcmp(rest, candidate) == 0) {
        *kind = kind_controller_axis_pos;
        *index = axis;
        return true;
      }
      std::snprintf(candidate, sizeof candidate, "%s-", controller_axis_names[static_cast<std::size_t>(axis)]);
      if (std::strcmp(rest, candidate) == 0) {
        *kind = kind_controller_axis_neg;
        *index = axis;
        return true;
      }
    }
    return false;
  }

  unsigned long number = 0;
  const std::size_t rest_length = std::strlen(rest);
  // "B7" gives button 7. The number must be below 128, so "B128" fails.
  if (rest[0] == 'B') {
    if (decimal_number(rest + 1, &number) && number < joystick_button_count) {
      *kind = kind_joystick_button;
      *index = static_cast<int>(number);
      return true;
    }
  } else if (rest[0] == 'A') {
    // The sign is read before the length test; rest holds at least the 'A', so the read stays in
    // bounds. In "A3-" the digits are the span between 'A' and the sign.
    const char sign = rest[rest_length - 1];
    if (rest_length >= 3 && (sign == '+' || sign == '-') && decimal_number_span(rest + 1, rest_length - 2, &number) &&
        number < joystick_axis_count) {
      *kind = sign == '+' ? kind_joystick_axis_pos : kind_joystick_axis_neg;
      *index = static_cast<int>(number);
      return true;
    }
  } else if (rest[0] == 'H') {
    // Each direction is tried as the suffix, and the first that fits decides, so a bad number
    // before it fails without trying the others. "H1LEFT" gives hat 1, direction 3, index 7.
    for (std::size_t d = 0; d < directions.size(); ++d) {
      const std::size_t name_length = std::strlen(directions[d].name);
      if (rest_length <= name_length || std::strcmp(rest + rest_length - name_length, directions[d].name) != 0) {
        continue;
      }
      if (decimal_number_span(rest + 1, rest_length - name_length - 1, &number) && number < joystick_hat_count) {
        *kind = kind_joystick_hat;
        *index = static_cast<int>(number * 4 + d);
        return true;
      }
      break;
    }
  }
  return false;
}

// Names of the form "PAD@<identity>:<input>" and "JOY@<identity>:<input>".
// False when the text is not of that form at all; then `code` is untouched.
bool scoped_key_from_name(const char *name, std::int32_t *code) {
  const bool pad = starts_with(name, "PAD@");
  if (!pad && !starts_with(name, "JOY@")) {
    return false;
  }
  *code = 0;
  const char *identity = name + 4;
  const char *colon = std::strchr(identity, ':');
  // A PAD@ or JOY@ name that is malformed still returns true, with code 0. The caller then refuses
  // it instead of trying the other name rules.
  if (colon == nullptr) {
    return true;
  }
  const std::size_t identity_length = static_cast<std::size_t>(colon - identity);
  const char *rest = colon + 1;
  // The identity must fit identity_text with its terminator, so it can be 1 to 39 characters long.
  if (identity_length < 1 || identity_length >= identity_size || rest[0] == '\0') {
    return true;
  }
  // The whole name is checked before a slot is taken: slots are never given
  // back, so names that bind nothing must not use them up.
  int kind = 0;
  int index = 0;
  if (!scoped_input_from_name(pad, rest, &kind, &index)) {
    return true;
  }
  char identity_text[identity_size];
  std::memcpy(identity_text, identity, identity_length);
  identity_text[identity_length] = '\0';
  const int slot = binding_device_slot(identity_text);
  // When the slot table is full, the code stays 0 and the name is refused.
  if (slot >= 0) {
    *code = make_scoped(slot, kind, index);
  }
  return true;
}

// Rules for "JOY_BUTTON_", "JOY_AXIS_" and "JOY_HAT_" names. True when the
// rule decided (code set, possibly 0); false to go on with the next rules.
bool joystick_key_from_name(const char *name, std::int32_t *code) {
  unsigned long number = 0;
  // 11 is the length of "JOY_BUTTON_". A number of 128 or more still decides the rule, giving 0.
  if (starts_with(name, "JOY_BUTTON_")) {
    if (decimal_number(name + 11, &number)) {
      *code = tessarin_gb_runtime_key_config_code_from_joystick_button(static_cast<int>(number));
      return true;
    }
    return false;
  }
  if (starts_with(name, "JOY_AXIS_")) {
    const char *rest = name + 9;
    int direction = 1;
    // _POS is searched first, and _NEG only when there is none; either must end the name.
    // "JOY_AXIS_3_NEG" gives axis 3, direction -1.
    const char *suffix = std::strstr(rest, "_POS");
    if (suffix == nullptr) {
      suffix = std::strstr(rest, "_NEG");
      direction = -1;
    }
    if (suffix != nullptr && suffix[4] == '\0' &&
        decimal_number_span(rest, static_cast<std::size_t>(suffix - rest), &number)) {
      *code = tessarin_gb_runtime_key_config_code_from_joystick_axis(static_cast<int>(number), direction);
      return true;
    }
    return false;
  }
  if (starts_with(name, "JOY_HAT_")) {
    const char *rest = name + 8;
    // The first '_' after "JOY_HAT_" ends the number. "JOY_HAT_2_LEFT" gives hat 2 with the LEFT
    // mask, which is code -106000 - (2 * 4 + 3) = -106011.
    const char *separator = std::strchr(rest, '_');
    if (separator == nullptr || !decimal_number_span(rest, static_cast<std::size_t>(separator - rest), &number)) {
      return false;
    }
    for (const direction &entry : directions) {
      if (std::strcmp(separator + 1, entry.name) == 0) {
        *code = tessarin_gb_runtime_key_config_code_from_joystick_hat(static_cast<int>(number), entry.mask);
        return true;
      }
    }
    return false;
  }
  return false;
}

// Aliases, then SDL's own key names.
std::int32_t keyboard_key_from_name(const char *name) {
  // The aliases are compared exactly, case included, before SDL is asked. SDL_GetKeyFromName gives
  // 0 for a name it does not know.
  for (const key_alias &entry : key_aliases) {
    if (std::strcmp(name, entry.name) == 0) {
      return entry.code;
    }
  }
  return SDL_GetKeyFromName(name);
}

// --- Open-device table -------------------------------------------------------

std::uint64_t fnv1a_feed(std::uint64_t hash, const char *text) {
  // Xors each byte into the hash and then multiplies. Chaining calls folds several texts into one
  // value, and an empty text leaves the hash unchanged.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; ++p) {
    hash = (hash ^ *p) * 0x100000001B3ULL;
  }
  return hash;
}

// Feeds in the GUID text, then the vendor:product:version:serial text, then the name and the path;
// a missing name or path is skipped. Two alike devices without serials can hash the same, and the
// ordinal then tells them apart.
std::uint64_t device_identity_hash(SDL_Joystick *joystick) {
  std::uint64_t hash = 0x14650FB0739D0383ULL;
  char guid[33];
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), guid, sizeof guid);
  hash = fnv1a_feed(hash, guid);
  const char *serial = SDL_JoystickGetSerial(joystick);
  char usb[96];
  std::snprintf(usb, sizeof usb, "%04x:%04x:%04x:%s", static_cast<unsigned>(SDL_JoystickGetVendor(joystick)),
                static_cast<unsigned>(SDL_JoystickGetProduct(joystick)),
                static_cast<unsigned>(SDL_JoystickGetProductVersion(joystick)), serial != nullptr ? serial : "");
  hash = fnv1a_feed(hash, usb);
  if (const char *name = SDL_JoystickName(joystick); name != nullptr) {
    hash = fnv1a_feed(hash, name);
  }
  if (const char *path = SDL_JoystickPath(joystick); path != nullptr) {
    hash = fnv1a_feed(hash, path);
  }
  return hash;
}

open_device *free_device_entry() {
  for (open_device &entry : open_devices) {
    if (entry.joystick == nullptr) {
      return &entry;
    }
  }
  return nullptr;
}

open_device *device_by_instance(SDL_JoystickID instance_id) {
  for (open_device &entry : open_devices) {
    if (entry.joystick != nullptr && entry.instance_id == instance_id) {
      return &entry;
    }
  }
  return nullptr;
}

// Fills a free entry for an opened device. The ordinal is one above the highest among open devices
// with an equal hash, so the second of two alike devices ends in "-1". The ordinal of a closed
// twin is not reused while a higher one stays open: with 0 closed and 1 still open, the next gets
// 2. Returns false when the table is full or the joystick is null.
bool remember_device(SDL_GameController *controller, SDL_Joystick *joystick) {
  open_device *entry = free_device_entry();
  if (entry == nullptr || joystick == nullptr) {
    return false;
  }
  *entry = open_device{};
  entry->controller = controller;
  entry->instance_id = SDL_JoystickInstanceID(joystick);
  entry->identity_hash = device_identity_hash(joystick);
  bool twin = false;
  std::uint32_t highest = 0;
  // The new entry's joystick is still null, so this scan skips the entry itself.
  for (const open_device &other : open_devices) {
    if (other.joystick != nullptr && other.identity_hash == entry->identity_hash) {
      // The first twin found sets highest outright; later twins can only raise it.
      highest = twin ? (other.ordinal > highest ? other.ordinal : highest) : other.ordinal;
      twin = true;
    }
  }
  entry->ordinal = twin ? highest + 1 : 0;
  std::snprintf(entry->identity, sizeof entry->identity, "%016llx-%u",
                static_cast<unsigned long long>(entry->identity_hash), static_cast<unsigned>(entry->ordinal));
  entry->joystick = joystick;  // marks the entry occupied last
  return true;
}

// Closing the controller also closes its joystick, so one close is enough. The entry, once reset,
// is free again.
void close_device(open_device &entry) {
  if (entry.controller != nullptr) {
    SDL_GameControllerClose(entry.controller);
  } else if (entry.joystick != nullptr) {
    SDL_JoystickClose(entry.joystick);
  }
  entry = open_device{};
}

// The device of a slot (slot >= 0), or the first device (slot < 0).
open_device *device_for_binding(int slot, bool needs_controller) {
  if (slot >= 0) {
    if (slot >= device_slot_count || !binding_devices[slot].used) {
      return nullptr;
    }
    for (open_device &entry : open_devices) {
      if (entry.joystick != nullptr && std::strcmp(entry.identity, binding_devices[slot].identity) == 0) {
        // The slot's device is found even when it has no controller, but a controller kind then
        // gets null rather than the plain joystick.
        return needs_controller && entry.controller == nullptr ? nullptr : &entry;
      }
    }
    return nullptr;
  }
  // An unscoped code takes the first fitting entry in table order, so which device answers depends
  // on the order devices were opened in.
  for (open_device &entry : open_devices) {
    if (entry.joystick != nullptr && (!needs_controller || entry.controller != nullptr)) {
      return &entry;
    }
  }
  return nullptr;
}

// The slot must be in range. The event's device must be open and carry the slot's identity.
bool event_matches_scoped_device(int slot, SDL_JoystickID instance_id) {
  const open_device *entry = device_by_instance(instance_id);
  return entry != nullptr && std::strcmp(entry->identity, binding_devices[slot].identity) == 0;
}

// Highest index the name form of each kind can store; a capture beyond it
// would write a settings text that never loads again.
int scoped_index_limit(int kind) {
  switch (kind) {
    case kind_controller_button:
      return controller_button_count - 1;
    case kind_controller_axis_pos:
    case kind_controller_axis_neg:
      return controller_axis_count - 1;
    case kind_joystick_button:
      return joystick_button_count - 1;
    case kind_joystick_axis_pos:
    case kind_joystick_axis_neg:
      return joystick_axis_count - 1;
    default:
      // Hat indexes pack hat * 4 + direction, so 16 hats give a limit of 63.
      return joystick_hat_count * 4 - 1;
  }
}

// Builds the code captured from an event: the device's identity gets a slot, taking a new one if
// it was unseen. Returns 0 when the device is not open, the table is full or the index is beyond
// what a name could store.
std::int32_t scoped_event_code(SDL_JoystickID instance_id, int kind, int index) {
  const open_device *entry = device_by_instance(instance_id);
  if (entry == nullptr) {
    return 0;
  }
  const int slot = binding_device_slot(entry->identity);
  if (slot < 0 || index < 0 || index > scoped_index_limit(kind)) {
    return 0;
  }
  return make_scoped(slot, kind, index);
}

// Each axis range spans 6 codes below its base: -101002 gives axis 2 with direction +1, and
// -102005 gives axis 5 with -1.
bool controller_code_to_axis(std::int32_t code, int *axis, int *direction) {
  if (in_range(code, controller_axis_pos_base, controller_axis_pos_base - (controller_axis_count - 1))) {
    *axis = controller_axis_pos_base - code;
    *direction = 1;
    return true;
  }
  if (in_range(code, controller_axis_neg_base, controller_axis_neg_base - (controller_axis_count - 1))) {
    *axis = controller_axis_neg_base - code;
    *direction = -1;
    return true;
  }
  return false;
}

// The value must be strictly beyond 16000 either way, so exactly 16000 is not pressed.
bool axis_pressed(int value, bool positive) { return positive ? value > axis_threshold : value < -axis_threshold; }

// index % 4 selects the direction, while the hat number is index / 4.
std::uint8_t hat_mask(int index) { return directions[static_cast<std::size_t>(index % 4)].mask; }

// Kind and index of an unscoped controller or joystick code, as a scoped code
// of the same input would carry them. False for every other code.
bool unscoped_kind_index(std::int32_t code, int *kind, int *index) {
  // The ranges are tried in order and do not overlap, so at most one matches. For example, -106011
  // gives kind 7, index 11.
  int direction = 0;
  if (in_range(code, controller_button_base, controller_button_base - (controller_button_count - 1))) {
    *kind = kind_controller_button;
    *index = controller_button_base - code;
  } else if (controller_code_to_axis(code, index, &direction)) {
    *kind = direction > 0 ? kind_controller_axis_pos : kind_controller_axis_neg;
  } else if (in_range(code, joystick_button_base, joystick_button_base - (joystick_button_count - 1))) {
    *kind = kind_joystick_button;
    *index = joystick_button_base - code;
  } else if (in_range(code, joystick_axis_pos_base, joystick_axis_pos_base - (joystick_axis_count - 1))) {
    *kind = kind_joystick_axis_pos;
    *index = joystick_axis_pos_base - code;
  } else if (in_range(code, joystick_axis_neg_base, joystick_axis_neg_base - (joystick_axis_count - 1))) {
    *kind = kind_joystick_axis_neg;
    *index = joystick_axis_neg_base - code;
  } else if (in_range(code, joystick_hat_base, joystick_hat_base - (joystick_hat_count * 4 - 1))) {
    *kind = kind_joystick_hat;
    *index = joystick_hat_base - code;
  } else {
    return false;
  }
  return true;
}

// Whether an event of the given kind and index concerns the input, and its
// pressed state. `which` is the event's instance id.
bool event_concerns(const SDL_Event &event, int kind, int index, SDL_JoystickID *which, bool *pressed) {
  // Only the event type and the input number are compared. Which device sent the event is left to
  // the caller, through which.
  switch (event.type) {
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (kind != kind_controller_button || event.cbutton.button != index) {
        return false;
      }
      *which = event.cbutton.which;
      *pressed = event.type == SDL_CONTROLLERBUTTONDOWN;
      return true;
    case SDL_CONTROLLERAXISMOTION:
      if ((kind != kind_controller_axis_pos && kind != kind_controller_axis_neg) || event.caxis.axis != index) {
        return false;
      }
      *which = event.caxis.which;
      *pressed = axis_pressed(event.caxis.value, kind == kind_controller_axis_pos);
      return true;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      if (kind != kind_joystick_button || event.jbutton.button != index) {
        return false;
      }
      *which = event.jbutton.which;
      *pressed = event.type == SDL_JOYBUTTONDOWN;
      return true;
    case SDL_JOYAXISMOTION:
      if ((kind != kind_joystick_axis_pos && kind != kind_joystick_axis_neg) || event.jaxis.axis != index) {
        return false;
      }
      *which = event.jaxis.which;
      *pressed = axis_pressed(event.jaxis.value, kind == kind_joystick_axis_pos);
      return true;
    case SDL_JOYHATMOTION:
      // Hats compare the hat number. Pressed means the event's value holds this direction's bit,
      // so UP|RIGHT presses both an UP and a RIGHT binding.
      if (kind != kind_joystick_hat || event.jhat.hat != index / 4) {
        return false;
      }
      *which = event.jhat.which;
      *pressed = (event.jhat.value & hat_mask(index)) != 0;
      return true;
    default:
      return false;
  }
}

// Reads the live state. Controller kinds rely on device.controller being non-null, which
// device_for_binding makes sure of for them.
bool device_input_pressed(const open_device &device, int kind, int index) {
  switch (kind) {
    case kind_controller_button:
      return SDL_GameControllerGetButton(device.controller, static_cast<SDL_GameControllerButton>(index)) != 0;
    case kind_controller_axis_pos:
    case kind_controller_axis_neg:
      return axis_pressed(SDL_GameControllerGetAxis(device.controller, static_cast<SDL_GameControllerAxis>(index)),
                          kind == kind_controller_axis_pos);
    case kind_joystick_button:
      return SDL_JoystickGetButton(device.joystick, index) != 0;
    case kind_joystick_axis_pos:
    case kind_joystick_axis_neg:
      return axis_pressed(SDL_JoystickGetAxis(device.joystick, index), kind == kind_joystick_axis_pos);
    default:
      return (SDL_JoystickGetHat(device.joystick, index / 4) & hat_mask(index)) != 0;
  }
}

// Kinds 1 to 3 are the controller kinds.
bool kind_needs_controller(int kind) { return kind <= kind_controller_axis_neg; }

// Device and (kind, index) of a controller code: the slot's device for a
// valid scoped code, the first suitable open device for an unscoped one.
open_device *device_and_input(std::int32_t code, int *kind, int *index) {
  // A code in the scoped range with a free slot or an unknown kind gives null and never takes the
  // unscoped path.
  scoped_code scoped{};
  if (decode_scoped(code, &scoped)) {
    if (!decode_valid_scoped(code, &scoped)) {
      return nullptr;
    }
    *kind = scoped.kind;
    *index = scoped.index;
    return device_for_binding(scoped.slot, kind_needs_controller(scoped.kind));
  }
  if (!unscoped_kind_index(code, kind, index)) {
    return nullptr;
  }
  return device_for_binding(-1, kind_needs_controller(*kind));
}

}  // namespace

// --- Codes and names ---------------------------------------------------------

const char *tessarin_gb_runtime_key_config_key_name(std::int32_t code) {
  // Valid scoped codes come first, then the unscoped ranges, then the four aliased keys, and SDL
  // last. A scoped-range code with a free slot therefore reaches SDL_GetKeyName.
  scoped_code scoped{};
  if (decode_valid_scoped(code, &scoped)) {
    return scoped_name(scoped);
  }
  // Codes 15 to 20 below the button base get null from the lookup and, skipping the other ranges,
  // go on to the keyboard naming.
  if (in_range(code, controller_button_base, controller_button_last)) {
    if (const char *name = controller_button_name(controller_button_base - code); name != nullptr) {
      return name;
    }
  } else if (int axis = 0, direction = 0; controller_code_to_axis(code, &axis, &direction)) {
    char *buffer = next_name_buffer();
    format_prefixed_suffixed_name(buffer, name_size, controller_axis_names[static_cast<std::size_t>(axis)],
                                  direction > 0 ? "_POS" : "_NEG");
    return buffer;
  } else if (in_range(code, joystick_button_base, joystick_button_base - (joystick_button_count - 1))) {
    char *buffer = next_name_buffer();
    std::snprintf(buffer, name_size, "JOY_BUTTON_%d", joystick_button_base - code);
    return buffer;
  } else if (in_range(code, joystick_axis_pos_base, joystick_axis_pos_base - (joystick_axis_count - 1)) ||
             in_range(code, joystick_axis_neg_base, joystick_axis_neg_base - (joystick_axis_count - 1))) {
    // Positive axis codes lie near -104000, above every negative axis code near -105000.
    const bool positive = code > joystick_axis_neg_base;
    char *buffer = next_name_buffer();
    std::snprintf(buffer, name_size, "JOY_AXIS_%d_%s",
                  (positive ? joystick_axis_pos_base : joystick_axis_neg_base) - code, positive ? "POS" : "NEG");
    return buffer;
  } else if (in_range(code, joystick_hat_base, joystick_hat_base - (joystick_hat_count * 4 - 1))) {
    const int value = joystick_hat_base - code;
    char *buffer = next_name_buffer();
    std::snprintf(buffer, name_size, "JOY_HAT_%d_%s", value / 4, directions[static_cast<std::size_t>(value % 4)].name);
    return buffer;
  }
  // These four are written under their aliases; for the comma keys this is because SDL's names for
  // them hold a comma.
  if (code == key_right_shift) {
    return "RSHIFT";
  }
  if (code == key_return) {
    return "RETURN";
  }
  if (code == key_comma) {
    return "COMMA";
  }
  if (code == key_keypad_comma) {
    return "KEYPAD COMMA";
  }
  return SDL_GetKeyName(code);
}

// A null name gives 0, as does any name that is not known. The rules run in order: scoped names,
// PAD_ button names, PAD_ axis names, JOY_ names, then keyboard keys.
std::int32_t tessarin_gb_runtime_key_config_key_from_name(const char *name) {
  if (name == nullptr) {
    return 0;
  }
  std::int32_t code = 0;
  if (scoped_key_from_name(name, &code)) {
    return code;
  }
  // "PAD_A" gives -100000, and "PAD_DPAD_RIGHT" gives -100014.
  for (int button = 0; button < controller_button_count; ++button) {
    if (std::strcmp(name, controller_button_name(button)) == 0) {
      return tessarin_gb_runtime_key_config_code_from_controller_button(button);
    }
  }
  for (int axis = 0; axis < controller_axis_count; ++axis) {
    char candidate[name_size];
    const char *axis_name = controller_axis_names[static_cast<std::size_t>(axis)];
    if (format_prefixed_suffixed_name(candidate, sizeof candidate, axis_name, "_POS") &&
        std::strcmp(name, candidate) == 0) {
      return tessarin_gb_runtime_key_config_code_from_controller_axis(axis, 1);
    }
    if (format_prefixed_suffixed_name(candidate, sizeof candidate, axis_name, "_NEG") &&
        std::strcmp(name, candidate) == 0) {
      return tessarin_gb_runtime_key_config_code_from_controller_axis(axis, -1);
    }
  }
  if (joystick_key_from_name(name, &code)) {
    return code;
  }
  code = keyboard_key_from_name(name);
  // 0 is SDL's unknown key, so no name ever gives a keyboard code of 0.
  if (code == 0) {
    return 0;
  }
  // SDL also reads overlong UTF-8 ("\xC1\x81" gives the code of 'A', which
  // is named "A" and read back as 'a'). Keep only codes whose own name leads
  // back to them, so a stored binding reads back as the same key.
  char canonical[name_size];
  if (!tessarin_gb_runtime_copy_text(canonical, sizeof canonical, tessarin_gb_runtime_key_config_key_name(code)) ||
      keyboard_key_from_name(canonical) != code) {
    return 0;
  }
  return code;
}

// Reads a comma list of exactly the key count of names into out. out is written only when every
// piece names a code; on -1 it is left untouched. Leading spaces of a piece are skipped but
// trailing ones are not, and empty pieces are dropped, so "UP,,DOWN" has two pieces.
int tessarin_gb_runtime_key_config_parse(std::int32_t out[8], const char *text) {
  if (out == nullptr || text == nullptr) {
    return -1;
  }
  char buffer[list_text_size];
  // A text longer than the buffer is refused, not cut.
  if (!tessarin_gb_runtime_copy_text(buffer, sizeof buffer, text)) {
    return -1;
  }
  std::array<std::int32_t, TESSARIN_GB_RUNTIME_KEY_COUNT> codes{};
  std::size_t count = 0;
  char *cursor = buffer;
  while (*cursor != '\0') {
    if (*cursor == ',') {  // empty pieces between commas are skipped
      ++cursor;
      continue;
    }
    char *piece = cursor;
    // The comma is overwritten in place so that each piece ends there. The copy keeps the caller's
    // text unchanged.
    char *comma = std::strchr(cursor, ',');
    if (comma != nullptr) {
      *comma = '\0';
      cursor = comma + 1;
    } else {
      cursor = piece + std::strlen(piece);
    }
    while (*piece == ' ') {
      ++piece;
    }
    // One piece beyond the key count fails before its name is read.
    if (count == codes.size()) {
      return -1;
    }
    const std::int32_t code = tessarin_gb_runtime_key_config_key_from_name(piece);
    if (code == 0) {
      return -1;
    }
    codes[count++] = code;
  }
  if (count != codes.size()) {
    return -1;
  }
  std::memcpy(out, codes.data(), sizeof(std::int32_t) * codes.size());
  return 0;
}

// Writes the names joined by commas and returns snprintf's count, which is the full length even
// when out is too small. A null out only measures. A null list gives -1 and empties out.
int tessarin_gb_runtime_key_config_describe(const std::int32_t list[8], char *out, std::size_t size) {
  if (out == nullptr) {
    size = 0;
  }
  if (list == nullptr) {
    if (size > 0) {
      out[0] = '\0';
    }
    return -1;
  }
  // Each name is copied at once: SDL's and the ring's buffers get reused.
  char names[TESSARIN_GB_RUNTIME_KEY_COUNT][name_size];
  // A null name is written as UNKNOWN.
  for (int i = 0; i < TESSARIN_GB_RUNTIME_KEY_COUNT; ++i) {
    const char *name = tessarin_gb_runtime_key_config_key_name(list[i]);
    tessarin_gb_runtime_copy_text(names[i], name_size, name != nullptr ? name : "UNKNOWN");
  }
  return std::snprintf(out, size, "%s,%s,%s,%s,%s,%s,%s,%s", names[0], names[1], names[2], names[3], names[4],
                       names[5], names[6], names[7]);
}

// Clears every slot. Scoped codes still held then decode as invalid until the slots fill again,
// and by then a slot may hold a different identity than before.
void tessarin_gb_runtime_key_config_forget_device_slots() { binding_devices = {}; }

// A scoped-range code counts only when it is valid; otherwise each unscoped range is checked, with
// buttons down to the wider -100020 bound. The matching functions below treat any other code as a
// keyboard key.
bool tessarin_gb_runtime_key_config_is_controller_code(std::int32_t code) {
  scoped_code scoped{};
  if (decode_scoped(code, &scoped)) {
    return decode_valid_scoped(code, &scoped);
  }
  return in_range(code, controller_button_base, controller_button_last) ||
         in_range(code, controller_axis_pos_base, controller_axis_pos_base - (controller_axis_count - 1)) ||
         in_range(code, controller_axis_neg_base, controller_axis_neg_base - (controller_axis_count - 1)) ||
         in_range(code, joystick_button_base, joystick_button_base - (joystick_button_count - 1)) ||
         in_range(code, joystick_axis_pos_base, joystick_axis_pos_base - (joystick_axis_count - 1)) ||
         in_range(code, joystick_axis_neg_base, joystick_axis_neg_base - (joystick_axis_count - 1)) ||
         in_range(code, joystick_hat_base, joystick_hat_base - (joystick_hat_count * 4 - 1));
}

// Negative buttons turn into large unsigned values and give 0, as do buttons past 14.
std::int32_t tessarin_gb_runtime_key_config_code_from_controller_button(int button) {
  return static_cast<unsigned>(button) < controller_button_count ? controller_button_base - button : 0;
}

// Any positive direction means the + code and any negative one the - code; 0 gives no code.
std::int32_t tessarin_gb_runtime_key_config_code_from_controller_axis(int axis, int direction) {
  if (static_cast<unsigned>(axis) >= controller_axis_count || direction == 0) {
    return 0;
  }
  return (direction > 0 ? controller_axis_pos_base : controller_axis_neg_base) - axis;
}

std::int32_t tessarin_gb_runtime_key_config_code_from_joystick_button(int button) {
  return static_cast<unsigned>(button) < joystick_button_count ? joystick_button_base - button : 0;
}

std::int32_t tessarin_gb_runtime_key_config_code_from_joystick_axis(int axis, int direction) {
  if (static_cast<unsigned>(axis) >= joystick_axis_count || direction == 0) {
    return 0;
  }
  return (direction > 0 ? joystick_axis_pos_base : joystick_axis_neg_base) - axis;
}

// The mask must equal one direction's mask exactly, so a diagonal or empty mask gives 0.
std::int32_t tessarin_gb_runtime_key_config_code_from_joystick_hat(int hat, int direction_mask) {
  if (static_cast<unsigned>(hat) >= joystick_hat_count) {
    return 0;
  }
  for (std::size_t d = 0; d < directions.size(); ++d) {
    if (direction_mask == directions[d].mask) {
      return joystick_hat_base - (hat * 4 + static_cast<int>(d));
    }
  }
  return 0;
}

// Copies a fixed list of eight SDL key codes into out, which must hold eight.
void tessarin_gb_runtime_key_config_slot1_default(std::int32_t out[8]) {
  if (out == nullptr) {
    return;
  }
  constexpr std::array<std::int32_t, 8> list = {SDLK_RIGHT, SDLK_LEFT, SDLK_UP, SDLK_DOWN,
                                                SDLK_z,     SDLK_x,    SDLK_RSHIFT, SDLK_RETURN};
  std::memcpy(out, list.data(), sizeof list);
}

void tessarin_gb_runtime_key_config_slot2_default(std::int32_t out[8]) {
  if (out == nullptr) {
    return;
  }
  constexpr std::array<std::int32_t, 8> list = {SDLK_d, SDLK_a, SDLK_w, SDLK_s, SDLK_g, SDLK_h, SDLK_r, SDLK_t};
  std::memcpy(out, list.data(), sizeof list);
}

std::int32_t tessarin_gb_runtime_key_config_fast_default() { return SDLK_f; }
std::int32_t tessarin_gb_runtime_key_config_screenshot_default() { return SDLK_p; }
std::int32_t tessarin_gb_runtime_key_config_escape_default() { return SDLK_ESCAPE; }
std::int32_t tessarin_gb_runtime_key_config_turbo_hold_default() { return SDLK_b; }
std::int32_t tessarin_gb_runtime_key_config_reset_default() { return SDLK_o; }

// --- Devices and events ------------------------------------------------------

int tessarin_gb_runtime_key_config_open_game_controllers() {
  // Turns on SDL's controller and joystick events, then opens each device not yet in the table, as
  // a game controller when SDL supports it as one and as a joystick otherwise. Returns how many
  // devices this call opened.
  SDL_GameControllerEventState(SDL_ENABLE);
  SDL_JoystickEventState(SDL_ENABLE);
  int opened = 0;
  const int count = SDL_NumJoysticks();
  for (int index = 0; index < count; ++index) {
    const SDL_JoystickID instance_id = SDL_JoystickGetDeviceInstanceID(index);
    // A negative id means SDL gave none; such a device is not looked up and goes on to be opened.
    if (instance_id >= 0 && device_by_instance(instance_id) != nullptr) {
      continue;
    }
    // A device that finds the table full stays closed: it could not be
    // tracked or closed later. The next device-added event retries it.
    if (free_device_entry() == nullptr) {
      continue;
    }
    if (SDL_IsGameController(index)) {
      SDL_GameController *controller = SDL_GameControllerOpen(index);
      if (controller == nullptr) {
        continue;
      }
      if (!remember_device(controller, SDL_GameControllerGetJoystick(controller))) {
        SDL_GameControllerClose(controller);
        continue;
      }
    } else {
      SDL_Joystick *joystick = SDL_JoystickOpen(index);
      if (joystick == nullptr) {
        continue;
      }
      if (!remember_device(nullptr, joystick)) {
        SDL_JoystickClose(joystick);
        continue;
      }
    }
    ++opened;
  }
  return opened;
}

void tessarin_gb_runtime_key_config_close_game_controllers() {
  for (open_device &entry : open_devices) {
    close_device(entry);
  }
}

// An added event rescans all devices, since devices are opened by index. A removal closes the
// entry whose instance id the event names, if there is one.
void tessarin_gb_runtime_key_config_handle_device_event(const SDL_Event *event) {
  if (event == nullptr) {
    return;
  }
  SDL_JoystickID which = -1;
  switch (event->type) {
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_JOYDEVICEADDED:
      tessarin_gb_runtime_key_config_open_game_controllers();
      return;
    case SDL_CONTROLLERDEVICEREMOVED:
      which = event->cdevice.which;
      break;
    case SDL_JOYDEVICEREMOVED:
      which = event->jdevice.which;
      break;
    default:
      return;
  }
  if (open_device *entry = device_by_instance(which); entry != nullptr) {
    close_device(*entry);
  }
}

// Captures a binding from one event: a key press gives its key code, and joystick input gives a
// scoped code for its device. Releases, centred input, key repeats and controller-type events all
// give 0.
std::int32_t tessarin_gb_runtime_key_config_code_from_event(const SDL_Event *event) {
  if (event == nullptr) {
    return 0;
  }
  switch (event->type) {
    case SDL_KEYDOWN:
      return event->key.repeat != 0 ? 0 : event->key.keysym.sym;
    case SDL_JOYBUTTONDOWN:
      return scoped_event_code(event->jbutton.which, kind_joystick_button, event->jbutton.button);
    case SDL_JOYAXISMOTION: {
      const int value = event->jaxis.value;
      // Capture takes exactly 16000 as a press, while axis_pressed needs more than that.
      if (value >= axis_threshold) {
        return scoped_event_code(event->jaxis.which, kind_joystick_axis_pos, event->jaxis.axis);
      }
      if (value <= -axis_threshold) {
        return scoped_event_code(event->jaxis.which, kind_joystick_axis_neg, event->jaxis.axis);
      }
      return 0;
    }
    case SDL_JOYHATMOTION: {
      const int value = event->jhat.value;
      if (value == 0) {
        return 0;
      }
      // A diagonal is taken as its first direction in the order UP, RIGHT, DOWN, LEFT, so UP|RIGHT
      // gives UP.
      const int d = (value & SDL_HAT_UP) != 0      ? 0
                    : (value & SDL_HAT_RIGHT) != 0 ? 1
                    : (value & SDL_HAT_DOWN) != 0  ? 2
                                                   : 3;
      return scoped_event_code(event->jhat.which, kind_joystick_hat, 4 * event->jhat.hat + d);
    }
    default:
      return 0;
  }
}

// Returns true when the event concerns the binding, and sets pressed from the event. Keyboard
// bindings match key down and key up of the same code, without repeats. Controller codes match by
// kind and index; scoped ones match only on their slot's device, and unscoped ones on any device.
bool tessarin_gb_runtime_key_config_binding_matches_event(std::int32_t code, const SDL_Event *event,
                                                          bool *pressed) {
  if (event == nullptr) {
    return false;
  }
  if (event->type == SDL_KEYDOWN || event->type == SDL_KEYUP) {
    if (tessarin_gb_runtime_key_config_is_controller_code(code) || event->key.repeat != 0 ||
        event->key.keysym.sym != code) {
      return false;
    }
    if (pressed != nullptr) {
      *pressed = event->type == SDL_KEYDOWN;
    }
    return true;
  }
  int kind = 0;
  int index = 0;
  int slot = -1;
  scoped_code scoped{};
  if (decode_scoped(code, &scoped)) {
    if (!decode_valid_scoped(code, &scoped)) {
      return false;
    }
    slot = scoped.slot;
    kind = scoped.kind;
    index = scoped.index;
  } else if (!unscoped_kind_index(code, &kind, &index)) {
    return false;
  }
  SDL_JoystickID which = -1;
  bool now_pressed = false;
  if (!event_concerns(*event, kind, index, &which, &now_pressed)) {
    return false;
  }
  if (slot >= 0 && !event_matches_scoped_device(slot, which)) {
    return false;
  }
  if (pressed != nullptr) {
    *pressed = now_pressed;
  }
  return true;
}

// Detects edges. state holds this binding's last known pressed state and is updated on every
// matching event. The result is true only on a change from released to pressed, so a long stretch
// of axis motion past the threshold counts once.
bool tessarin_gb_runtime_key_config_binding_rising(std::int32_t code, const SDL_Event *event, bool *state) {
  if (state == nullptr) {
    return false;
  }
  bool pressed = false;
  if (!tessarin_gb_runtime_key_config_binding_matches_event(code, event, &pressed)) {
    return false;
  }
  const bool rising = pressed && !*state;
  *state = pressed;
  return rising;
}

// Keyboard codes read SDL's keyboard state through their scancode, and scancodes outside 1 to 511
// count as not pressed. Controller codes read their device's live state, and are false when no
// fitting device is open.
bool tessarin_gb_runtime_key_config_binding_pressed(std::int32_t code) {
  if (!tessarin_gb_runtime_key_config_is_controller_code(code)) {
    const SDL_Scancode scancode = SDL_GetScancodeFromKey(code);
    if (scancode < 1 || scancode > 511) {
      return false;
    }
    int count = 0;
    const Uint8 *state = SDL_GetKeyboardState(&count);
    return state != nullptr && scancode < count && state[scancode] != 0;
  }
  int kind = 0;
  int index = 0;
  const open_device *device = device_and_input(code, &kind, &index);
  return device != nullptr && device_input_pressed(*device, kind, index);
}

// Bit i stands for list[i], so several entries matching one event set several bits. A null list
// gives 0 in both masks.
void tessarin_gb_runtime_key_config_buttons_for_event(const std::int32_t list[8], const SDL_Event *event,
                                                      std::uint8_t *pressed_mask, std::uint8_t *released_mask) {
  unsigned pressed_bits = 0;
  unsigned released_bits = 0;
  if (list != nullptr) {
    for (int i = 0; i < TESSARIN_GB_RUNTIME_KEY_COUNT; ++i) {
      bool pressed = false;
      if (tessarin_gb_runtime_key_config_binding_matches_event(list[i], event, &pressed)) {
        (pressed ? pressed_bits : released_bits) |= 1U << i;
      }
    }
  }
  if (pressed_mask != nullptr) {
    *pressed_mask = static_cast<std::uint8_t>(pressed_bits);
  }
  if (released_mask != nullptr) {
    *released_mask = static_cast<std::uint8_t>(released_bits);
  }
}

// Press bits win over release bits. The returned mask may hold more than one bit, and pressed is
// left untouched when nothing matched.
std::uint8_t tessarin_gb_runtime_key_config_button_for_event(const std::int32_t list[8], const SDL_Event *event,
                                                             bool *pressed) {
  std::uint8_t pressed_mask = 0;
  std::uint8_t released_mask = 0;
  tessarin_gb_runtime_key_config_buttons_for_event(list, event, &pressed_mask, &released_mask);
  if (pressed_mask != 0) {
    if (pressed != nullptr) {
      *pressed = true;
    }
    return pressed_mask;
  }
  if (released_mask != 0) {
    if (pressed != nullptr) {
      *pressed = false;
    }
    return released_mask;
  }
  return 0;
}

// Only the first entry equal to code counts, even if the code appears twice.
std::uint8_t tessarin_gb_runtime_key_config_button_for_key(const std::int32_t list[8], std::int32_t code) {
  if (list == nullptr) {
    return 0;
  }
  for (int i = 0; i < TESSARIN_GB_RUNTIME_KEY_COUNT; ++i) {
    if (list[i] == code) {
      return static_cast<std::uint8_t>(1U << i);
    }
  }
  return 0;
}

// Turns a binding into a device index and a raw input: kind 1 is a keyboard scancode, 2 a joystick
// button, 3 an axis with its direction in detail, and 4 a hat with its mask. Controller inputs are
// traced through SDL's mapping to the joystick input behind them. Outputs may be partly written
// when the result is false.
bool tessarin_gb_runtime_key_config_binding_to_n64(std::int32_t code, int *device_index, int *kind, int *number,
                                                   int *detail) {
  if (device_index == nullptr || kind == nullptr || number == nullptr || detail == nullptr) {
    return false;
  }
  if (!tessarin_gb_runtime_key_config_is_controller_code(code)) {
    const SDL_Scancode scancode = SDL_GetScancodeFromKey(code);
    if (scancode == SDL_SCANCODE_UNKNOWN) {
      return false;
    }
    *device_index = -1;
    *kind = 1;
    *number = scancode;
    *detail = 0;
    return true;
  }
  int input_kind = 0;
  int index = 0;
  const open_device *device = device_and_input(code, &input_kind, &index);
  if (device == nullptr) {
    return false;
  }
  *device_index = -1;
  // The SDL device index is found by matching the instance id against each index.
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == device->instance_id) {
      *device_index = i;
      break;
    }
  }
  if (*device_index < 0) {
    return false;
  }
  SDL_GameControllerButtonBind bind{};
  switch (input_kind) {
    case kind_controller_button:
      bind = SDL_GameControllerGetBindForButton(device->controller, static_cast<SDL_GameControllerButton>(index));
      break;
    case kind_controller_axis_pos:
    case kind_controller_axis_neg:
      bind = SDL_GameControllerGetBindForAxis(device->controller, static_cast<SDL_GameControllerAxis>(index));
      break;
    case kind_joystick_button:
      *kind = 2;
      *number = index;
      *detail = 0;
      return true;
    case kind_joystick_axis_pos:
    case kind_joystick_axis_neg:
      *kind = 3;
      *number = index;
      *detail = input_kind == kind_joystick_axis_pos ? 1 : -1;
      return true;
    default:
      *kind = 4;
      *number = index / 4;
      *detail = hat_mask(index);
      return true;
  }
  // A mapping with no bind gives false.
  switch (bind.bindType) {
    case SDL_CONTROLLER_BINDTYPE_BUTTON:
      *kind = 2;
      *number = bind.value.button;
      *detail = 0;
      return true;
    case SDL_CONTROLLER_BINDTYPE_AXIS:
      *kind = 3;
      *number = bind.value.axis;
      *detail = input_kind == kind_controller_axis_neg ? -1 : 1;
      return true;
    case SDL_CONTROLLER_BINDTYPE_HAT:
      *kind = 4;
      *number = bind.value.hat.hat;
      *detail = bind.value.hat.hat_mask;
      return true;
    default:
      return false;
  }
}
