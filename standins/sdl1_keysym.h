// SDL 1.2 key symbols for SDL2 scancodes. Stock Mupen64Plus 2.5.9 (the
// Debian core's hotkeys, "Kbd Mapping ...", and its SDL input plugin's
// "key(...)" mappings) takes keys as SDL 1.2 key symbols and turns them into
// SDL2 scancodes through a fixed table; the product's builds take scancodes.
#pragma once

#include <cstddef>

// The key symbol that stock Mupen64Plus turns back into `scancode`, or 0
// when no key symbol does (SDL_SCANCODE_APOSTROPHE, for one, has none, as
// SDLK_QUOTE maps to no scancode there) or `scancode` is out of range.
int standin_sdl1_keysym(int scancode);

// Rewrites an input-plugin mapping string for stock Mupen64Plus: each
// "scancode(N)" becomes "key(K)" and each "scancode(A,B)" "key(KA,KB)",
// with K the key symbol of N; -1 (no key in that direction) stays -1, and a
// scancode without a key symbol becomes 0, which matches no key. Every other
// part of `text` is copied unchanged. False, with `out` unspecified, when
// the result does not fit in `size` bytes; `*unexpressible` (may be null)
// gets the first scancode without a key symbol, or 0.
bool standin_sdl1_mapping(const char *text, char *out, std::size_t size, int *unexpressible);
