// A received mDNS message of any content: the parser stays inside it and
// only ever reports, from a response, a usable address whose text fits the
// host output and a port other than 0.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gb_runtime/mdns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  // The first byte picks the host output size (1 to 24 bytes).
  const std::size_t host_size = 1 + data[0] % 24;
  // An exact-size copy, so that any read past the message is caught.
  std::vector<std::uint8_t> message(data + 1, data + size);
  std::vector<char> host(host_size + 1, '\x7f');
  std::uint32_t port = 0xFFFFFFFFu;
  const bool found = tessarin_gb_runtime_mdns_parse_response(message.data(), message.size(), "_gb_runtime._tcp.local",
                                                             host.data(), host_size, &port);
  if (host[host_size] != '\x7f') {
    std::abort();  // wrote past the host output
  }
  if (found) {
    if (std::strlen(host.data()) >= host_size || port > 65535) {
      std::abort();
    }
    unsigned a = 0, b = 0, c = 0, d = 0;
    char tail = 0;
    if (std::sscanf(host.data(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 ||
        d > 255) {
      std::abort();
    }
    // Only a usable service address and port are ever reported.
    if (port == 0 || a == 0 || a >= 224) {
      std::abort();
    }
    // Only a response is an answer.
    if (message.size() < 12 || (message[2] & 0x80) == 0) {
      std::abort();
    }
  }
  return 0;
}
