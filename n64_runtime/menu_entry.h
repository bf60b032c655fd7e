// The argument shapes that start the setup menu, its screenshot runs or the
// settings-file load test instead of run mode.
#pragma once

enum class tessarin_n64_runtime_gui_action {
  none,              // run mode
  menu,              // the setup menu, or one screen into a BMP file
  config_load_test,  // --config-load-smoke
};

struct tessarin_n64_runtime_gui_entry {
  tessarin_n64_runtime_gui_action action;
  const char *screenshot_path;  // borrowed from argv; null for the interactive menu
  int preset;                   // screen of a screenshot run, 0 to 4
};

// Looks only at argc and the switch; everything it does not claim is run
// mode.
tessarin_n64_runtime_gui_entry tessarin_n64_runtime_gui_entry_match(int argc, char **argv);
