#include "n64_runtime/session.h"

#include <cstdio>

#include "n64_runtime/core_api.h"

int tessarin_n64_runtime_session_run(const runtime_options *options) {
  tessarin_n64_runtime_core core{};
  int exit_code = tessarin_n64_runtime_core_load(&core, options->core, stderr);
  if (exit_code == 0) {
    tessarin_n64_runtime_core_report(&core, options->core, stdout);
    // The rest of start-up (core start, configuration, ROM, plugins and
    // execution) does not exist yet; say so rather than pretend to run.
    std::fprintf(stderr, "N64 Runtime: session start-up after the core check is not available in this build\n");
  }
  tessarin_n64_runtime_core_unload(&core);
  return exit_code;
}
