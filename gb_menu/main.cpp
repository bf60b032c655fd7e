// Entry of tessarin_gb_runtime_menu. SDL.h turns main into SDL_main where
// SDL's main glue needs it.
#include <SDL.h>

#include "gb_menu/menu_app.h"
#include "platform/console.h"

int main(int argc, char *argv[]) {
  // A GUI program on Windows: --help and usage errors reach the console it
  // was started from.
  platform::console_attach_parent();
  return tessarin_gb_runtime_menu_main(argc, argv);
}
