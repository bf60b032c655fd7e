// Key-map tables, SPEC text and input-plugin mapping strings (no SDL here,
// so the session side builds without it).
#include "n64_runtime/keymap.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "n64_runtime/spec_number.h"

const char *const tessarin_n64_runtime_key_binding_labels[tessarin_n64_runtime_keymap_binding_count] = {
    "D-PAD RIGHT", "D-PAD LEFT", "D-PAD UP",     "D-PAD DOWN",  "START",     "Z TRIGGER",
    "B BUTTON",    "A BUTTON",   "C RIGHT",      "C LEFT",      "C UP",      "C DOWN",
    "R TRIGGER",   "L TRIGGER",  "ANALOG RIGHT", "ANALOG LEFT", "ANALOG UP", "ANALOG DOWN",
};

const char *const tessarin_n64_runtime_mupen_button_names[tessarin_n64_runtime_mupen_button_count] = {
    "DPad R",   "DPad L",     "DPad U",     "DPad D",     "Start",      "Z Trig", "B Button",
    "A Button", "C Button R", "C Button L", "C Button U", "C Button D", "R Trig", "L Trig",
};

namespace {

// D, A, W, S, Return, Z, Left Ctrl, Left Shift, L, J, I, K, C, X, Right,
// Left, Up, Down.
constexpr std::int32_t default_scancodes[tessarin_n64_runtime_keymap_binding_count] = {
    7, 4, 26, 22, 40, 29, 224, 225, 15, 13, 12, 14, 6, 27, 79, 80, 82, 81,
};

char sign_char(std::int32_t value) { return value < 0 ? '-' : '+'; }

// Appends a formatted piece at `*used`; false (and nothing counted) when it
// does not fit, leaving whatever vsnprintf cut into the buffer.
[[gnu::format(printf, 4, 5)]] bool append(char *buf, std::size_t size, std::size_t *used, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf + *used, size - *used, format, args);
  va_end(args);
  if (n < 0 || static_cast<std::size_t>(n) >= size - *used) return false;
  *used += static_cast<std::size_t>(n);
  return true;
}

bool expect(const char **cursor, char c) {
  if (**cursor != c) return false;
  ++*cursor;
  return true;
}

}  // namespace

const char *tessarin_n64_runtime_hat_direction_name(std::int32_t value) {
  switch (value) {
    case 1:
      return "UP";
    case 4:
      return "DOWN";
    case 8:
      return "LEFT";
    default:
      return "RIGHT";
  }
}

void tessarin_n64_runtime_keymap_defaults(tessarin_n64_runtime_keymap *map) {
  if (map == nullptr) return;
  std::memset(map, 0, sizeof(*map));
  for (int i = 0; i < tessarin_n64_runtime_keymap_binding_count; ++i) {
    map->bindings[i] = {tessarin_n64_runtime_binding_key, default_scancodes[i], 0};
  }
  map->device = -1;
}

bool tessarin_n64_runtime_keymap_parse(const char *spec, tessarin_n64_runtime_keymap *map) {
  if (spec == nullptr || map == nullptr) return false;
  const char *cursor = spec;
  std::int32_t device = 0;
  if (!read_spec_number(&cursor, &device) || !expect(&cursor, '|')) return false;
  map->device = device;
  for (int i = 0; i < tessarin_n64_runtime_keymap_binding_count; ++i) {
    tessarin_n64_runtime_binding binding{};
    if (!read_spec_number(&cursor, &binding.kind) || !expect(&cursor, ':')) return false;
    if (!read_spec_number(&cursor, &binding.code) || !expect(&cursor, ':')) return false;
    if (!read_spec_number(&cursor, &binding.value)) return false;
    const char terminator = i + 1 < tessarin_n64_runtime_keymap_binding_count ? ',' : '\0';
    if (*cursor != terminator) return false;
    if (terminator != '\0') ++cursor;
    if (binding.kind < 0 || binding.kind > 4) return false;
    if (binding.code < 0 || binding.code > 65535) return false;
    if (binding.value < -128 || binding.value > 128) return false;
    map->bindings[i] = binding;
  }
  return true;
}

void tessarin_n64_runtime_keymap_format(const tessarin_n64_runtime_keymap *map, char *buf, std::size_t size) {
  if (map == nullptr || buf == nullptr || size == 0) return;
  std::size_t used = 0;
  if (!append(buf, size, &used, "%d|", map->device)) return;
  for (int i = 0; i < tessarin_n64_runtime_keymap_binding_count; ++i) {
    const tessarin_n64_runtime_binding &b = map->bindings[i];
    if (!append(buf, size, &used, "%s%d:%d:%d", i == 0 ? "" : ",", b.kind, b.code, b.value)) {
      buf[size - 1] = '\0';
      return;
    }
  }
}

void tessarin_n64_runtime_keymap_mupen_button(const tessarin_n64_runtime_binding *binding, char *buf,
                                              std::size_t size) {
  if (binding == nullptr || buf == nullptr || size == 0) return;
  switch (binding->kind) {
    case tessarin_n64_runtime_binding_key:
      std::snprintf(buf, size, "scancode(%d)", binding->code);
      break;
    case tessarin_n64_runtime_binding_joy_button:
      std::snprintf(buf, size, "button(%d)", binding->code);
      break;
    case tessarin_n64_runtime_binding_joy_axis:
      std::snprintf(buf, size, "axis(%d%c)", binding->code, sign_char(binding->value));
      break;
    case tessarin_n64_runtime_binding_joy_hat:
      std::snprintf(buf, size, "hat(%d %s)", binding->code, tessarin_n64_runtime_hat_direction_name(binding->value));
      break;
    default:
      buf[0] = '\0';
      break;
  }
}

void tessarin_n64_runtime_keymap_mupen_axis(const tessarin_n64_runtime_binding *negative,
                                            const tessarin_n64_runtime_binding *positive, char *buf,
                                            std::size_t size) {
  if (negative == nullptr || positive == nullptr || buf == nullptr || size == 0) return;
  buf[0] = '\0';
  const tessarin_n64_runtime_binding &n = *negative;
  const tessarin_n64_runtime_binding &p = *positive;
  // A direction of a kind the other direction lacks is written as -1.
  auto code_of = [](const tessarin_n64_runtime_binding &b, std::int32_t kind) { return b.kind == kind ? b.code : -1; };
  auto either = [&](std::int32_t kind) { return n.kind == kind || p.kind == kind; };
  std::size_t used = 0;
  if (either(tessarin_n64_runtime_binding_key) &&
      !append(buf, size, &used, "scancode(%d,%d) ", code_of(n, tessarin_n64_runtime_binding_key),
              code_of(p, tessarin_n64_runtime_binding_key))) {
    return;
  }
  if (either(tessarin_n64_runtime_binding_joy_button) &&
      !append(buf, size, &used, "button(%d,%d) ", code_of(n, tessarin_n64_runtime_binding_joy_button),
              code_of(p, tessarin_n64_runtime_binding_joy_button))) {
    return;
  }
  if (either(tessarin_n64_runtime_binding_joy_axis) &&
      !append(buf, size, &used, "axis(%d%c,%d%c) ", code_of(n, tessarin_n64_runtime_binding_joy_axis),
              sign_char(n.value), code_of(p, tessarin_n64_runtime_binding_joy_axis), sign_char(p.value))) {
    return;
  }
  if (n.kind == tessarin_n64_runtime_binding_joy_hat && p.kind == tessarin_n64_runtime_binding_joy_hat &&
      n.code == p.code &&
      !append(buf, size, &used, "hat(%d %s %s) ", n.code, tessarin_n64_runtime_hat_direction_name(n.value),
              tessarin_n64_runtime_hat_direction_name(p.value))) {
    return;
  }
  if (used > 0) buf[used - 1] = '\0';
}
