// Compiled into every test program. Leaks inside system libraries that SDL
// and the video plugin load under a virtual X server hold none of our
// allocations: suppress them here, and hand the same list to the programs a
// test starts through LSAN_OPTIONS (children inherit our environment).
//
// Mesa is built without frame pointers, so the fast unwinder records a
// leak's stack as one frame inside a driver that is unloaded by the time the
// report is made ("<unknown module>"), and no suppression can name it. The
// slow unwinder follows the DWARF tables and names the library. Children get
// the same through ASAN_OPTIONS unless a test sets its own.
#include <string>

#include "platform/environment.h"
#include "tests/support/test_env.h"

extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libX11.so\nleak:libGLX_mesa.so\nleak:swrast_dri.so\n";
}

extern "C" const char *__asan_default_options();
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

const bool children_suppressions = [] {
  if (platform::environment_get("LSAN_OPTIONS") == nullptr) {
    const std::string options = "suppressions=" + test_env::source_dir() + "/tests/lsan.supp:print_suppressions=0";
    platform::environment_set("LSAN_OPTIONS", options.c_str());
  }
  if (platform::environment_get("ASAN_OPTIONS") == nullptr) {
    platform::environment_set("ASAN_OPTIONS", "fast_unwind_on_malloc=0");
  }
  return true;
}();

}  // namespace
