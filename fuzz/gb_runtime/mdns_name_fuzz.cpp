// The name decoder on any bytes and any start position, and the encoder
// and decoder round trip on any dotted text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gb_runtime/mdns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  std::vector<std::uint8_t> message(data + 2, data + size);
  const std::size_t start = static_cast<std::size_t>(data[0] | (data[1] << 8)) % (message.size() + 2);
  std::size_t position = start;
  char output[257];
  output[256] = '\x7f';
  if (tessarin_gb_runtime_mdns_decode_name(message.data(), message.size(), &position, output)) {
    if (output[256] != '\x7f' || std::memchr(output, '\0', 256) == nullptr || position <= start ||
        position > message.size()) {
      std::abort();
    }
  }

  // Round trip: a name that encodes decodes back to the same text.
  std::string name(reinterpret_cast<const char *>(data + 2), size - 2);
  name = name.c_str();  // up to the first NUL, as the encoder sees it
  std::uint8_t query[512];
  std::size_t length = 0;
  if (tessarin_gb_runtime_mdns_build_query(query, sizeof(query), name.c_str(), &length)) {
    std::size_t at = 12;
    char decoded[256];
    std::string expected = name;
    if (!expected.empty() && expected.back() == '.') {
      expected.pop_back();
    }
    const bool decodes = tessarin_gb_runtime_mdns_decode_name(query, length, &at, decoded);
    // Names longer than 255 characters encode (the query has room) but do
    // not decode; everything else must come back unchanged.
    if (expected.size() <= 255 && (!decodes || expected != decoded || at != length - 4)) {
      std::abort();
    }
    if (expected.size() > 255 && decodes) {
      std::abort();
    }
  }
  return 0;
}
