// Hotkeys SPEC: an accepted text must format within the configuration
// buffer and read back to the same set; the core strings must stay in their
// buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "n64_runtime/hotkeys.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string spec(reinterpret_cast<const char *>(data), size);
  tessarin_n64_runtime_hotkeys set;
  std::memset(&set, 0xa5, sizeof(set));
  if (!tessarin_n64_runtime_hotkeys_parse(spec.c_str(), &set)) return 0;

  for (const tessarin_n64_runtime_hotkey &h : set.hotkeys) {
    check(h.kind >= 0 && h.kind <= 4 && h.code >= 0 && h.code <= 65535 && h.value >= -128 && h.value <= 128 &&
          h.joystick >= -1 && h.joystick <= 255);
  }
  char text[640];
  tessarin_n64_runtime_hotkeys_format(&set, text, sizeof(text));
  check(std::strlen(text) <= tessarin_n64_runtime_hotkeys_spec_max);

  tessarin_n64_runtime_hotkeys again;
  std::memset(&again, 0x5a, sizeof(again));
  check(tessarin_n64_runtime_hotkeys_parse(text, &again));
  check(std::memcmp(&set, &again, sizeof(set)) == 0);
  char text_again[640];
  tessarin_n64_runtime_hotkeys_format(&again, text_again, sizeof(text_again));
  check(std::strcmp(text, text_again) == 0);

  // The session's 64-byte joystick mapping buffer always holds the string.
  for (const tessarin_n64_runtime_hotkey &h : set.hotkeys) {
    char mapping[64];
    tessarin_n64_runtime_hotkey_joy_mapping(&h, mapping, sizeof(mapping));
    const std::size_t length = std::strlen(mapping);
    check(length + 1 < sizeof(mapping));
    check((length == 0) == (h.joystick < 0 || h.kind < 2));
    char name[64];
    tessarin_n64_runtime_hotkey_name(&h, name, sizeof(name));
    check(std::strlen(name) + 1 < sizeof(name) && name[0] != '\0');
  }
  return 0;
}
