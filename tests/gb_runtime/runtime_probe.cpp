// A small program the GB runtime tests start: it exits with a chosen status,
// changes to its package root, or runs the run-log start-up.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "gb_runtime/display_scale.h"
#include "gb_runtime/log_util.h"
#include "gb_runtime/process_util.h"

int main(int argc, char **argv) {
  const char *mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "exit") == 0 && argc > 2) {
    // probe exit STATUS [EXPECTED_ARGUMENT]: 99 when argv[3] did not arrive whole.
    if (argc > 3 && std::strcmp(argv[3], "two words") != 0) {
      return 99;
    }
    return std::atoi(argv[2]);
  }
  if (std::strcmp(mode, "chdir") == 0) {
    const int result = tessarin_gb_runtime_chdir_to_package_root();
    std::printf("result=%d\ncwd=%s\n", result, std::filesystem::current_path().generic_string().c_str());
    return 0;
  }
  if (std::strcmp(mode, "log") == 0) {
    // As a GB runtime program starts: package root, then the log.
    tessarin_gb_runtime_chdir_to_package_root();
    const bool enabled = tessarin_gb_runtime_log_enabled();
    tessarin_gb_runtime_log_redirect_stdio(argc > 2 ? argv[2] : nullptr);
    tessarin_gb_runtime_log_redirect_stdio("second");
    std::printf("probe stdout line\n");
    std::fprintf(stderr, "probe stderr line\n");
    return enabled ? 10 : 11;
  }
  if (std::strcmp(mode, "scale") == 0 && argc > 2) {
    std::printf("%u\n", static_cast<unsigned>(tessarin_display_scale_from_environment(argv[2])));
    return 0;
  }
  std::fprintf(stderr, "usage: gb_runtime_probe exit STATUS | chdir | log [NAME] | scale VARIABLE\n");
  return 2;
}
