// Bounded text copy for the fixed text fields of the GB side.
#pragma once

#include <cstddef>

// Copies `source` into `destination` of `size` bytes, always terminated when
// size > 0. True only when the whole source fit: a cut text is a failure.
// False with nothing written when size is 0 or a pointer is null.
bool tessarin_gb_runtime_copy_text(char *destination, std::size_t size, const char *source);
