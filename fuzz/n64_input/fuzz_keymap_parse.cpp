// Key-map SPEC: an accepted text must format within the configuration
// buffer and read back to the same map; the plugin strings must stay in
// their buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "n64_runtime/keymap.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string spec(reinterpret_cast<const char *>(data), size);
  tessarin_n64_runtime_keymap map;
  std::memset(&map, 0xa5, sizeof(map));
  if (!tessarin_n64_runtime_keymap_parse(spec.c_str(), &map)) return 0;

  for (const tessarin_n64_runtime_binding &b : map.bindings) {
    check(b.kind >= 0 && b.kind <= 4 && b.code >= 0 && b.code <= 65535 && b.value >= -128 && b.value <= 128);
  }
  char text[512];
  tessarin_n64_runtime_keymap_format(&map, text, sizeof(text));
  check(std::strlen(text) <= tessarin_n64_runtime_keymap_spec_max);

  tessarin_n64_runtime_keymap again;
  std::memset(&again, 0x5a, sizeof(again));
  check(tessarin_n64_runtime_keymap_parse(text, &again));
  check(std::memcmp(&map, &again, sizeof(map)) == 0);
  char text_again[512];
  tessarin_n64_runtime_keymap_format(&again, text_again, sizeof(text_again));
  check(std::strcmp(text, text_again) == 0);

  // Mapping strings of the parsed bindings, in the session's buffers and in
  // a buffer cut to a size taken from the input.
  const std::size_t cut = size % 24 + 1;
  for (int i = 0; i < tessarin_n64_runtime_keymap_binding_count; ++i) {
    char full[128];
    char small[24];
    tessarin_n64_runtime_keymap_mupen_button(&map.bindings[i], full, sizeof(full));
    check(std::strlen(full) < sizeof(full));
    const tessarin_n64_runtime_binding &other = map.bindings[(i + 1) % tessarin_n64_runtime_keymap_binding_count];
    tessarin_n64_runtime_keymap_mupen_axis(&map.bindings[i], &other, full, sizeof(full));
    const std::size_t length = std::strlen(full);
    check(length < sizeof(full) && (length == 0 || full[length - 1] != ' '));
    tessarin_n64_runtime_keymap_mupen_axis(&map.bindings[i], &other, small, cut);
    check(std::strlen(small) < cut && std::strncmp(small, full, std::strlen(small)) == 0);
    tessarin_n64_runtime_binding_name(&map.bindings[i], full, sizeof(full));
    check(std::strlen(full) < sizeof(full) && full[0] != '\0');
  }
  return 0;
}
