#include "standins/core_hotkeys.h"

#include <cstdio>
#include <cstring>

#include "standins/sdl1_keysym.h"

namespace {

constexpr char events_section[] = "CoreEvents";
constexpr char scancode_prefix[] = "Kbd Scancode ";
constexpr char mapping_prefix[] = "Kbd Mapping ";

}  // namespace

void standin_core_hotkeys_apply(const standin_core_config *config, standin_setting_changes *changes,
                                standin_core_hotkeys_warn warn) {
  standin_parameter_name names[standin_core_hotkeys_max];
  const int count = standin_core_config_names(config, events_section, M64TYPE_INT, names, standin_core_hotkeys_max);
  for (int i = 0; i < count; ++i) {
    const char *name = names[i].text;
    if (std::strncmp(name, scancode_prefix, sizeof scancode_prefix - 1) != 0) continue;
    const char *operation = name + sizeof scancode_prefix - 1;
    const int scancode = standin_core_config_int(config, events_section, name, 0);
    if (scancode == 0) continue;
    const int keysym = standin_sdl1_keysym(scancode);
    if (keysym == 0) {
      char message[160];
      std::snprintf(message, sizeof message,
                    "hotkey %s: scancode %d has no SDL 1.2 key symbol for this core; the key does nothing", operation,
                    scancode);
      if (warn != nullptr) warn(message);
      continue;
    }
    standin_parameter_name mapping;
    std::snprintf(mapping.text, sizeof mapping.text, "%s%s", mapping_prefix, operation);
    standin_setting_set_for_call(config, changes, events_section, mapping.text, M64TYPE_INT, &keysym);
  }
}
