// A small program the GB runtime tests start: it exits with a chosen status,
// changes to its package root, runs the run-log start-up, reads the display
// scale, or runs the network operations.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "gb_runtime/display_scale.h"
#include "gb_runtime/log_util.h"
#include "gb_runtime/mdns.h"
#include "gb_runtime/net_compat.h"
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
  // The network modes are started by the tests only inside a network
  // namespace of their own.
  if (std::strcmp(mode, "detect-ipv4") == 0) {
    char address[22];
    const bool found = tessarin_gb_runtime_detect_local_ipv4(address, sizeof(address));
    std::printf("%s\n", found ? address : "none");
    return found ? 0 : 1;
  }
  if (std::strcmp(mode, "mdns-advertise") == 0 && argc > 2) {
    const int result =
        argc > 3 ? tessarin_gb_runtime_mdns_advertise_named_once(TESSARIN_GB_RUNTIME_MDNS_SERVICE_TYPE, argv[3],
                                                                 TESSARIN_GB_RUNTIME_MDNS_HOST_NAME,
                                                                 static_cast<std::uint16_t>(std::atoi(argv[2])))
                 : tessarin_gb_runtime_mdns_advertise_once(static_cast<std::uint16_t>(std::atoi(argv[2])));
    std::printf("result=%d\n", result);
    return result == 0 ? 0 : 1;
  }
  if (std::strcmp(mode, "mdns-discover") == 0 && argc > 2) {
    char host[64];
    const std::size_t host_size = argc > 3 ? static_cast<std::size_t>(std::atoi(argv[3])) : sizeof(host);
    std::uint32_t port = 0;
    const int result = tessarin_gb_runtime_mdns_discover(host, host_size, &port,
                                                         static_cast<std::uint32_t>(std::atoi(argv[2])));
    std::printf("result=%d host=%s port=%u\n", result, result == 0 ? host : "", static_cast<unsigned>(port));
    return result == 0 ? 0 : 1;
  }
  if (std::strcmp(mode, "sleep") == 0 && argc > 2) {
    // Holds whatever this process inherited for a while.
    tessarin_gb_runtime_sleep_ms(static_cast<std::uint32_t>(std::atoi(argv[2])));
    return 0;
  }
  std::fprintf(stderr,
               "usage: gb_runtime_probe exit STATUS | chdir | log [NAME] | scale VARIABLE | detect-ipv4\n"
               "       | mdns-advertise PORT [INSTANCE] | mdns-discover TIMEOUT_MS [HOST_SIZE]\n"
               "       | sleep MS\n");
  return 2;
}
