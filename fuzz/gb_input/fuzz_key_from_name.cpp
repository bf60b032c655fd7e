// Any byte string as a key name: a recognised name must have a name of its
// own that reads back as the same code, fit for a binding list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gb_runtime/key_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // The device-slot table only fills; each input starts from an empty one,
  // so that what an input does never depends on the inputs before it.
  tessarin_gb_runtime_key_config_forget_device_slots();
  const std::string name(reinterpret_cast<const char *>(data), size);  // a NUL ends the text, as in C
  const std::int32_t code = tessarin_gb_runtime_key_config_key_from_name(name.c_str());
  if (code == 0) {
    return 0;
  }
  const char *own = tessarin_gb_runtime_key_config_key_name(code);
  if (own == nullptr) {
    std::abort();
  }
  const std::string canonical = own;
  if (canonical.empty() || tessarin_gb_runtime_key_config_key_from_name(canonical.c_str()) != code) {
    std::abort();
  }
  // Only a device identity typed with a comma may carry one into the name.
  if (name.find(',') == std::string::npos && canonical.find(',') != std::string::npos) {
    std::abort();
  }
  if (canonical.front() == ' ') {
    std::abort();
  }
  return 0;
}
