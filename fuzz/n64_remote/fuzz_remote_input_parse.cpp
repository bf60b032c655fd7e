// The controller-state record parser on arbitrary bytes. The first eight
// bytes are the clock ("now", big-endian), the rest is the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "n64_runtime/remote_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 8) {
    return 0;
  }
  std::uint64_t now = 0;
  for (int i = 0; i < 8; ++i) now = (now << 8) | data[i];
  std::uint64_t state = 0xFFFFFFFFFFFFFFFFull;
  const int result = tessarin_n64_runtime_remote_input_parse(data + 8, size - 8, now, &state);
  // Accepted or not, the state is always one a controller can have.
  if ((result != 0 && state != 0) || state > tessarin_n64_runtime_remote_input_max_state ||
      (result == 0 && size - 8 != tessarin_n64_runtime_remote_input_record_size)) {
    std::abort();
  }
  return 0;
}
