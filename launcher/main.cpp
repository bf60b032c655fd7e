// Entry of tessarin_launcher. On Windows it is a GUI program without a
// window: MinGW's start-up still calls main, and the raw command line is
// taken from the system rather than from argv.
#include "launcher/windows_launcher.h"
#include "platform/console.h"

int main(int argc, char **argv) {
  platform::console_attach_parent();
  return tessarin_launcher_main(argc > 0 ? argv + 1 : argv);
}
