// The cart-fit check: the first 336 bytes are the ROM header, the rest the
// save.
#include <cstdint>
#include <cstring>
#include <vector>

#include "n64_runtime/transfer_sav_ipc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  constexpr std::size_t header_size = 336;
  if (size < header_size) {
    return 0;
  }
  // Copies of exactly the given sizes, so that any read past them is caught.
  const std::vector<std::uint8_t> header(data, data + header_size);
  const std::vector<std::uint8_t> save(data + header_size, data + size);
  const std::uint8_t empty = 0;
  const bool fits = transfer_sav_ready(header.data(), save.empty() ? &empty : save.data(), save.size());
  if (fits && save.size() > 131072 + 48) {
    __builtin_trap();  // no cart has a larger save
  }
  return 0;
}
