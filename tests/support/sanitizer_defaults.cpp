// Compiled into every test program. Leaks inside system libraries that SDL
// and the video plugin load under a virtual X server hold none of our
// allocations: suppress them here, and hand the same list to the programs a
// test starts through LSAN_OPTIONS (children inherit our environment).
#include <string>

#include "platform/environment.h"
#include "tests/support/test_env.h"

extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libX11.so\nleak:libGLX_mesa.so\nleak:swrast_dri.so\n";
}

namespace {

const bool children_suppressions = [] {
  if (platform::environment_get("LSAN_OPTIONS") == nullptr) {
    const std::string options = "suppressions=" + test_env::source_dir() + "/tests/lsan.supp:print_suppressions=0";
    platform::environment_set("LSAN_OPTIONS", options.c_str());
  }
  return true;
}();

}  // namespace
