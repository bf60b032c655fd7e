// Entry of tessarin_n64_runtime_frontend. SDL.h turns main into SDL_main
// where SDL's main glue needs it (on Windows it converts the command line to
// UTF-8 argv first).
#include <SDL.h>

#include "n64_runtime/menu.h"
#include "n64_runtime/run_mode.h"
#include "platform/console.h"

int main(int argc, char *argv[]) {
  // A GUI program on Windows: --help, usage errors and run lines reach the
  // console it was started from.
  platform::console_attach_parent();
  // The setup menu's argument shapes come first, before run mode installs
  // its signal handlers.
  int exit_code = 0;
  if (tessarin_n64_runtime_gui_dispatch(argc, argv, &exit_code)) {
    return exit_code;
  }
  return tessarin_n64_runtime_run_mode(argc, argv);
}
