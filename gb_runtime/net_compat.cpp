/*
 * Wraps the platform layer for the GB runtime. A reference count guards socket start-up and
 * clean-up. Reads and writes clamp their lengths for one call, and error classes and texts are
 * passed through. The local address choice filters adapter addresses, preferring private ones.
 * tessarin_gb_runtime_detect_local_ipv4 wraps the adapter query in its own init/shutdown pair.
 */
#include "gb_runtime/net_compat.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/wall_clock.h"

namespace {

// Start-up is meant to happen from one thread at a time.
int winsock_init_count = 0;
// Shared text buffer for tessarin_gb_runtime_socket_error_string; each call overwrites it, so a
// returned pointer holds only the latest text and concurrent callers share it.
char buffer[64];

// Largest count handed to one receive or send (2^31 - 1, the largest 32-bit signed int); a longer
// request moves at most this much, and the returned count says how much.
constexpr std::size_t max_single_call = 2147483647u;

bool is_private(std::uint32_t address) {
  const std::uint32_t first = address >> 24;
  const std::uint32_t second = (address >> 16) & 0xFFu;
  return first == 10 || (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168);
}

}  // namespace

int tessarin_gb_runtime_net_init() {
  // Later inits only bump the count; platform start-up runs again only after the count has dropped
  // back to 0.
  if (winsock_init_count > 0) {
    ++winsock_init_count;
    return 0;
  }
  if (!platform::net_startup()) {
    return -1;
  }
  // The count is set only after start-up succeeds, so a failed init leaves it at 0 and the next
  // call retries.
  winsock_init_count = 1;
  return 0;
}

void tessarin_gb_runtime_net_shutdown() {
  // A shutdown without a matching init does nothing at count 0, so the count never goes negative.
  if (winsock_init_count > 0) {
    --winsock_init_count;
    if (winsock_init_count == 0) {
      platform::net_cleanup();
    }
  }
}

int tessarin_gb_runtime_net_init_count() { return winsock_init_count; }

// Millisecond ticks scaled up: 1234 ms reads as 1234000 us, so values step by 1000.
std::uint64_t tessarin_gb_runtime_now_us() { return platform::ticks_ms() * 1000u; }

void tessarin_gb_runtime_sleep_ms(std::uint32_t milliseconds) { platform::sleep_ms(milliseconds); }

bool tessarin_gb_runtime_localtime(std::int64_t seconds, std::tm *out) {
  return out != nullptr && platform::wall_clock_local(seconds, out);
}

int tessarin_gb_runtime_socket_close(tessarin_gb_runtime_socket s) { return platform::socket_close_handle(s); }

int tessarin_gb_runtime_socket_set_nonblocking(tessarin_gb_runtime_socket s) {
  return platform::socket_set_blocking_mode(s, true);
}

std::intptr_t tessarin_gb_runtime_socket_read(tessarin_gb_runtime_socket s, void *data, std::size_t length) {
  const long long result = platform::socket_receive(s, data, length > max_single_call ? max_single_call : length);
  // Any negative platform result collapses to -1; the cause is read through
  // tessarin_gb_runtime_socket_last_error.
  return result < 0 ? -1 : static_cast<std::intptr_t>(result);
}

std::intptr_t tessarin_gb_runtime_socket_write(tessarin_gb_runtime_socket s, const void *data, std::size_t length) {
  const long long result = platform::socket_send_bytes(s, data, length > max_single_call ? max_single_call : length);
  return result < 0 ? -1 : static_cast<std::intptr_t>(result);
}

int tessarin_gb_runtime_socket_last_error() { return platform::socket_last_error(); }

bool tessarin_gb_runtime_socket_error_would_block(int error) {
  return platform::socket_error_in_class(error, platform::socket_error_class::would_block);
}

bool tessarin_gb_runtime_socket_error_in_progress(int error) {
  return platform::socket_error_in_class(error, platform::socket_error_class::in_progress);
}

bool tessarin_gb_runtime_socket_error_interrupted(int error) {
  return platform::socket_error_in_class(error, platform::socket_error_class::interrupted);
}

bool tessarin_gb_runtime_socket_error_connection_lost(int error) {
  return platform::socket_error_in_class(error, platform::socket_error_class::connection_lost);
}

const char *tessarin_gb_runtime_socket_error_string(int error) {
  platform::socket_error_text(error, buffer, sizeof(buffer));
  return buffer;
}

bool tessarin_gb_runtime_select_local_ipv4(const platform::net_adapter *adapters, std::size_t count, char *output,
                                           std::size_t size) {
  // A zero size leaves no room even for the terminator, so output is not touched.
  if (output == nullptr || size == 0) {
    return false;
  }
  output[0] = '\0';
  // First usable public address; 22 bytes hold the longest dotted text, 15 characters plus
  // terminator.
  char fallback[22] = "";
  for (std::size_t i = 0; adapters != nullptr && i < count; ++i) {
    const platform::net_adapter &adapter = adapters[i];
    if (!adapter.up || adapter.type == platform::adapter_type_tunnel ||
        adapter.type == platform::adapter_type_loopback) {
      continue;
    }
    for (const std::uint32_t address : adapter.ipv4) {
      const std::uint32_t first = address >> 24;
      // Skips first octet 0, 127, every 169.x address (link-local 169.254/16 among them) and 224
      // and above (multicast and reserved).
      if (first < 1 || first > 223 || first == 127 || first == 169) {
        continue;
      }
      char text[22];
      // Text that does not fit the caller's buffer is skipped rather than cut, so a later, shorter
      // address can still win.
      if (!platform::ipv4_to_text(address, text, sizeof(text)) || std::strlen(text) + 1 > size) {
        continue;
      }
      if (is_private(address)) {
        std::memcpy(output, text, std::strlen(text) + 1);
        return true;
      }
      if (fallback[0] == '\0') {
        std::memcpy(fallback, text, sizeof(text));
      }
    }
  }
  // No private address was found, so the first public one is used; its fit was already checked.
  if (fallback[0] != '\0' && std::strlen(fallback) + 1 <= size) {
    std::memcpy(output, fallback, std::strlen(fallback) + 1);
    return true;
  }
  return false;
}

bool tessarin_gb_runtime_detect_local_ipv4(char *output, std::size_t size) {
  if (output == nullptr || size == 0) {
    return false;
  }
  output[0] = '\0';
  // The own init/shutdown pair keeps the count balanced whether or not the caller started the
  // layer.
  if (tessarin_gb_runtime_net_init() != 0) {
    return false;
  }
  std::vector<platform::net_adapter> adapters;
  const bool found = platform::net_adapters_ipv4(&adapters) &&
                     tessarin_gb_runtime_select_local_ipv4(adapters.data(), adapters.size(), output, size);
  tessarin_gb_runtime_net_shutdown();
  return found;
}

tessarin_gb_runtime_socket tessarin_gb_runtime_tcp_connect(const char *host, std::uint32_t port) {
  if (host == nullptr) {
    return TESSARIN_GB_RUNTIME_INVALID_SOCKET;
  }
  char service[16];
  // 4294967295 has 10 digits, so 16 bytes always hold the service text.
  std::snprintf(service, sizeof(service), "%u", static_cast<unsigned>(port));
  return platform::socket_connect_stream(host, service);
}

tessarin_gb_runtime_socket tessarin_gb_runtime_tcp_listen_ipv4(std::uint16_t port, int backlog, bool non_blocking) {
  const tessarin_gb_runtime_socket s = platform::socket_tcp_ipv4();
  if (s == TESSARIN_GB_RUNTIME_INVALID_SOCKET) {
    return s;
  }
  platform::socket_set_reuse_address(s);
  // Any failure once the socket exists closes it, so the caller gets a listening socket or the
  // invalid value.
  if (!platform::socket_bind_ipv4(s, 0, port) || !platform::socket_listen_on(s, backlog) ||
      (non_blocking && platform::socket_set_blocking_mode(s, true) != 0)) {
    platform::socket_close_handle(s);
    return TESSARIN_GB_RUNTIME_INVALID_SOCKET;
  }
  return s;
}

tessarin_gb_runtime_socket tessarin_gb_runtime_tcp_accept(tessarin_gb_runtime_socket listener) {
  const tessarin_gb_runtime_socket s = platform::socket_accept_one(listener);
  if (s == TESSARIN_GB_RUNTIME_INVALID_SOCKET) {
    return s;
  }
  // The accepted socket is put into blocking mode whatever the listener's mode; if that fails it
  // is closed.
  if (platform::socket_set_blocking_mode(s, false) != 0) {
    platform::socket_close_handle(s);
    return TESSARIN_GB_RUNTIME_INVALID_SOCKET;
  }
  return s;
}
