/*
 * Decides from argc and the first switch whether to open the setup menu, a screenshot run of one
 * menu screen, the settings-file load test, or run mode. A bare program name or "--menu" opens the
 * menu. A screenshot run takes exactly one smoke switch plus an output path, and any other shape
 * is run mode.
 */
#include "n64_runtime/menu_entry.h"

#include <cstring>

namespace {

struct smoke_switch {
  const char *name;
  int preset;
};

constexpr smoke_switch smoke_switches[] = {
    {"--menu-smoke", 0},          {"--menu-smoke-controllers", 1},
    {"--menu-smoke-transfer", 2}, {"--menu-smoke-key-config", 3},
    {"--menu-smoke-hotkeys", 4},
};

}  // namespace

tessarin_n64_runtime_gui_entry tessarin_n64_runtime_gui_entry_match(int argc, char **argv) {
  // Every shape not claimed below returns this value.
  const tessarin_n64_runtime_gui_entry run_mode{tessarin_n64_runtime_gui_action::none, nullptr, 0};
  if (argc == 1) {
    return {tessarin_n64_runtime_gui_action::menu, nullptr, 0};
  }
  if (argv == nullptr || argc < 2 || argv[1] == nullptr) {
    return run_mode;
  }
  if (argc == 2) {
    if (std::strcmp(argv[1], "--menu") == 0) {
      return {tessarin_n64_runtime_gui_action::menu, nullptr, 0};
    }
    if (std::strcmp(argv[1], "--config-load-smoke") == 0) {
      return {tessarin_n64_runtime_gui_action::config_load_test, nullptr, 0};
    }
    return run_mode;
  }
  // For example, "--menu-smoke-transfer shot.bmp" yields the menu with preset 2 and argv[2] as the
  // path; an unknown switch falls through to run mode.
  if (argc == 3 && argv[2] != nullptr) {
    for (const smoke_switch &entry : smoke_switches) {
      if (std::strcmp(argv[1], entry.name) == 0) {
        return {tessarin_n64_runtime_gui_action::menu, argv[2], entry.preset};
      }
    }
  }
  return run_mode;
}
