#include "standins/sdl1_keysym.h"

#include <SDL_scancode.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// SDL 1.2 key symbols (SDLKey of SDL_keysym.h) of the keys stock
// Mupen64Plus can express. Letters, digits and punctuation are their ASCII
// codes; the rest sit from 256 on.
namespace sdlk {
constexpr int backspace = 8, tab = 9, clear = 12, return_key = 13, pause = 19, escape = 27, space = 32;
constexpr int comma = 44, minus = 45, period = 46, slash = 47, digit_0 = 48, semicolon = 59, equals = 61;
constexpr int leftbracket = 91, backslash = 92, rightbracket = 93, letter_a = 97, delete_key = 127;
constexpr int kp0 = 256, kp_period = 266, kp_divide = 267, kp_multiply = 268, kp_minus = 269, kp_plus = 270;
constexpr int kp_enter = 271, kp_equals = 272;
constexpr int up = 273, down = 274, right = 275, left = 276, insert = 277, home = 278, end = 279, pageup = 280,
              pagedown = 281;
constexpr int f1 = 282, f13 = 294;
constexpr int numlock = 300, capslock = 301, rshift = 303, lshift = 304, rctrl = 305, lctrl = 306, ralt = 307,
              lalt = 308, lsuper = 311, rsuper = 312, mode = 313, help = 315, sysreq = 317, menu = 319, power = 320,
              undo = 322;
}  // namespace sdlk

struct key_pair {
  SDL_Scancode scancode;
  int keysym;
};

// Keys whose scancode has a key symbol in both directions of the stock
// table. Runs of consecutive codes (letters, digits, F keys, keypad digits)
// are filled in below.
constexpr key_pair named_keys[] = {
    {SDL_SCANCODE_0, sdlk::digit_0},
    {SDL_SCANCODE_RETURN, sdlk::return_key},
    {SDL_SCANCODE_ESCAPE, sdlk::escape},
    {SDL_SCANCODE_BACKSPACE, sdlk::backspace},
    {SDL_SCANCODE_TAB, sdlk::tab},
    {SDL_SCANCODE_SPACE, sdlk::space},
    {SDL_SCANCODE_MINUS, sdlk::minus},
    {SDL_SCANCODE_EQUALS, sdlk::equals},
    {SDL_SCANCODE_LEFTBRACKET, sdlk::leftbracket},
    {SDL_SCANCODE_RIGHTBRACKET, sdlk::rightbracket},
    {SDL_SCANCODE_BACKSLASH, sdlk::backslash},
    {SDL_SCANCODE_SEMICOLON, sdlk::semicolon},
    {SDL_SCANCODE_COMMA, sdlk::comma},
    {SDL_SCANCODE_PERIOD, sdlk::period},
    {SDL_SCANCODE_SLASH, sdlk::slash},
    {SDL_SCANCODE_CAPSLOCK, sdlk::capslock},
    {SDL_SCANCODE_PAUSE, sdlk::pause},
    {SDL_SCANCODE_INSERT, sdlk::insert},
    {SDL_SCANCODE_HOME, sdlk::home},
    {SDL_SCANCODE_PAGEUP, sdlk::pageup},
    {SDL_SCANCODE_DELETE, sdlk::delete_key},
    {SDL_SCANCODE_END, sdlk::end},
    {SDL_SCANCODE_PAGEDOWN, sdlk::pagedown},
    {SDL_SCANCODE_RIGHT, sdlk::right},
    {SDL_SCANCODE_LEFT, sdlk::left},
    {SDL_SCANCODE_DOWN, sdlk::down},
    {SDL_SCANCODE_UP, sdlk::up},
    {SDL_SCANCODE_NUMLOCKCLEAR, sdlk::numlock},
    {SDL_SCANCODE_KP_DIVIDE, sdlk::kp_divide},
    {SDL_SCANCODE_KP_MULTIPLY, sdlk::kp_multiply},
    {SDL_SCANCODE_KP_MINUS, sdlk::kp_minus},
    {SDL_SCANCODE_KP_PLUS, sdlk::kp_plus},
    {SDL_SCANCODE_KP_ENTER, sdlk::kp_enter},
    {SDL_SCANCODE_KP_0, sdlk::kp0},
    {SDL_SCANCODE_KP_PERIOD, sdlk::kp_period},
    {SDL_SCANCODE_POWER, sdlk::power},
    {SDL_SCANCODE_KP_EQUALS, sdlk::kp_equals},
    {SDL_SCANCODE_HELP, sdlk::help},
    {SDL_SCANCODE_MENU, sdlk::menu},
    {SDL_SCANCODE_UNDO, sdlk::undo},
    {SDL_SCANCODE_SYSREQ, sdlk::sysreq},
    {SDL_SCANCODE_CLEAR, sdlk::clear},
    {SDL_SCANCODE_LCTRL, sdlk::lctrl},
    {SDL_SCANCODE_LSHIFT, sdlk::lshift},
    {SDL_SCANCODE_LALT, sdlk::lalt},
    {SDL_SCANCODE_LGUI, sdlk::lsuper},
    {SDL_SCANCODE_RCTRL, sdlk::rctrl},
    {SDL_SCANCODE_RSHIFT, sdlk::rshift},
    {SDL_SCANCODE_RALT, sdlk::ralt},
    {SDL_SCANCODE_RGUI, sdlk::rsuper},
    {SDL_SCANCODE_MODE, sdlk::mode},
};

// A run of `count` keys whose scancodes and key symbols both count up.
struct key_run {
  SDL_Scancode first_scancode;
  int first_keysym;
  int count;
};

constexpr key_run runs[] = {
    {SDL_SCANCODE_A, sdlk::letter_a, 26},    // A..Z, a..z
    {SDL_SCANCODE_1, sdlk::digit_0 + 1, 9},  // 1..9 (0 comes after 9 among scancodes)
    {SDL_SCANCODE_F1, sdlk::f1, 12},         // F1..F12
    {SDL_SCANCODE_F13, sdlk::f13, 3},        // F13..F15
    {SDL_SCANCODE_KP_1, sdlk::kp0 + 1, 9},   // keypad 1..9 (keypad 0 after 9)
};

constexpr std::array<std::uint16_t, SDL_NUM_SCANCODES> make_table() {
  std::array<std::uint16_t, SDL_NUM_SCANCODES> table{};
  for (const key_pair &key : named_keys) {
    table[key.scancode] = static_cast<std::uint16_t>(key.keysym);
  }
  for (const key_run &run : runs) {
    for (int i = 0; i < run.count; ++i) {
      table[run.first_scancode + i] = static_cast<std::uint16_t>(run.first_keysym + i);
    }
  }
  return table;
}

constexpr std::array<std::uint16_t, SDL_NUM_SCANCODES> keysyms = make_table();

constexpr char scancode_term[] = "scancode(";

// Appends `length` bytes of `text` at `*used`; false when they do not fit
// with a terminator.
bool append(char *out, std::size_t size, std::size_t *used, const char *text, std::size_t length) {
  if (length >= size - *used) return false;
  std::memcpy(out + *used, text, length);
  *used += length;
  out[*used] = '\0';
  return true;
}

// Reads the comma-separated numbers of a "scancode(" term from `p` up to
// the closing parenthesis; the number of values (1 or 2) and where the term
// ends, or 0 when it is not of that form.
int read_codes(const char *p, long codes[2], const char **after) {
  int count = 0;
  for (;;) {
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(p, &end, 10);
    if (end == p || errno != 0 || count == 2) return 0;
    codes[count++] = value;
    if (*end == ')') {
      *after = end + 1;
      return count;
    }
    if (*end != ',') return 0;
    p = end + 1;
  }
}

}  // namespace

int standin_sdl1_keysym(int scancode) {
  return scancode > 0 && scancode < SDL_NUM_SCANCODES ? keysyms[static_cast<std::size_t>(scancode)] : 0;
}

bool standin_sdl1_mapping(const char *text, char *out, std::size_t size, int *unexpressible) {
  if (unexpressible != nullptr) *unexpressible = 0;
  if (text == nullptr || out == nullptr || size == 0) return false;
  out[0] = '\0';
  std::size_t used = 0;
  const char *p = text;
  while (const char *term = std::strstr(p, scancode_term)) {
    long codes[2] = {};
    const char *after = nullptr;
    const int count = read_codes(term + sizeof scancode_term - 1, codes, &after);
    if (count == 0) {
      // Not a term of ours: copied as it is.
      const std::size_t length = static_cast<std::size_t>(term - p) + sizeof scancode_term - 1;
      if (!append(out, size, &used, p, length)) return false;
      p += length;
      continue;
    }
    if (!append(out, size, &used, p, static_cast<std::size_t>(term - p))) return false;
    char key[32] = "key(";
    for (int i = 0; i < count; ++i) {
      int keysym = -1;
      if (codes[i] != -1) {
        keysym = codes[i] > 0 && codes[i] < SDL_NUM_SCANCODES ? standin_sdl1_keysym(static_cast<int>(codes[i])) : 0;
        if (keysym == 0 && codes[i] != 0 && unexpressible != nullptr && *unexpressible == 0) {
          *unexpressible = static_cast<int>(codes[i]);
        }
      }
      const std::size_t at = std::strlen(key);
      std::snprintf(key + at, sizeof key - at, "%s%d", i == 0 ? "" : ",", keysym);
    }
    std::strncat(key, ")", sizeof key - std::strlen(key) - 1);
    if (!append(out, size, &used, key, std::strlen(key))) return false;
    p = after;
  }
  return append(out, size, &used, p, std::strlen(p));
}
