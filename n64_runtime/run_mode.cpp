#include "n64_runtime/run_mode.h"

#include <cstdio>

#include "n64_runtime/options.h"
#include "n64_runtime/session.h"

int tessarin_n64_runtime_run_mode(int argc, char **argv) {
  if (!tessarin_n64_runtime_install_stop_signal_handlers()) {
    std::fprintf(stderr, "N64 Runtime: could not install stop signal handlers\n");
    return 1;
  }
  runtime_options options{};
  switch (tessarin_n64_runtime_parse_options(argc, argv, &options, stderr)) {
    case options_outcome::help:
      return 0;
    case options_outcome::usage_error:
      return 1;
    case options_outcome::accepted:
      break;
  }
  return tessarin_n64_runtime_session_run(&options);
}
