// Hotkey display names (the key names come from SDL).
#include <cstdio>

#include "n64_runtime/hotkeys.h"

void tessarin_n64_runtime_hotkey_name(const tessarin_n64_runtime_hotkey *hotkey, char *buf, std::size_t size) {
  if (hotkey != nullptr && hotkey->kind != tessarin_n64_runtime_binding_unassigned) {
    const tessarin_n64_runtime_binding binding = tessarin_n64_runtime_hotkey_binding(*hotkey);
    tessarin_n64_runtime_binding_name(&binding, buf, size);
    return;
  }
  if (buf != nullptr && size != 0) std::snprintf(buf, size, "UNDEFINED");
}
