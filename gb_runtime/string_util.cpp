/*
 * Copies a C string into a fixed buffer. When it fits, the whole string is copied; otherwise the
 * first size - 1 bytes are kept and terminated.
 */
#include "gb_runtime/string_util.h"

#include <cstring>

bool tessarin_gb_runtime_copy_text(char *destination, std::size_t size, const char *source) {
  if (size == 0 || destination == nullptr || source == nullptr) {
    return false;
  }
  const std::size_t length = std::strlen(source);
  // Strictly less leaves room for the terminator: with size 8, a source of 7 characters fits and
  // one of 8 is cut to 7.
  if (length < size) {
    std::memcpy(destination, source, length + 1);
    return true;
  }
  std::memcpy(destination, source, size - 1);
  destination[size - 1] = '\0';
  return false;
}
