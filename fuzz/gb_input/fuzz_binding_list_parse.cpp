// Any byte string as a binding-list text: a rejected text leaves the list as
// it was; an accepted one is described, and that text reads back as the same
// eight codes and describes to itself again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gb_runtime/key_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Each input starts from an empty device-slot table (it only fills).
  tessarin_gb_runtime_key_config_forget_device_slots();
  const std::string text(reinterpret_cast<const char *>(data), size);
  const std::int32_t sentinel[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::int32_t list[8];
  std::memcpy(list, sentinel, sizeof list);
  if (tessarin_gb_runtime_key_config_parse(list, text.c_str()) != 0) {
    if (std::memcmp(list, sentinel, sizeof list) != 0) {
      std::abort();
    }
    return 0;
  }
  char described[1536];
  const int length = tessarin_gb_runtime_key_config_describe(list, described, sizeof described);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof described || std::strlen(described) != static_cast<std::size_t>(length)) {
    std::abort();
  }
  std::int32_t again[8];
  if (tessarin_gb_runtime_key_config_parse(again, described) != 0 || std::memcmp(again, list, sizeof list) != 0) {
    std::abort();
  }
  char described_again[1536];
  tessarin_gb_runtime_key_config_describe(again, described_again, sizeof described_again);
  if (std::strcmp(described, described_again) != 0) {
    std::abort();
  }
  return 0;
}
