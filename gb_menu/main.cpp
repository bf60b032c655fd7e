// Entry of tessarin_gb_runtime_menu. SDL.h turns main into SDL_main where
// SDL's main glue needs it.
#include <SDL.h>

#include "gb_menu/menu_app.h"

int main(int argc, char *argv[]) { return tessarin_gb_runtime_menu_main(argc, argv); }
