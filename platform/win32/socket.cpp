/*
 * Puts WinSock behind the platform socket interface: IPv4 UDP and TCP sockets, socket options,
 * multicast, stream connection by name, text conversion of addresses and adapter enumeration.
 * Addresses and ports pass in and out in host order and are converted only at the WinSock
 * boundary. net_startup must succeed before any other call, and net_cleanup pairs with it. Every
 * socket created or accepted here is either made non-inheritable or closed. Send and receive
 * return WinSock's int result widened, SOCKET_ERROR on failure; socket_last_error and
 * socket_error_in_class classify that failure.
 */
#include "platform/socket.h"

// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

sockaddr_in ipv4_address(std::uint32_t address, std::uint16_t port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(port);
  result.sin_addr.s_addr = htonl(address);
  return result;
}

// WinSock lengths are int, so a longer buffer is clamped to INT_MAX bytes. Callers must loop on
// the returned count.
int int_length(std::size_t length) { return length > 0x7fffffff ? 0x7fffffff : static_cast<int>(length); }

}  // namespace

bool net_startup() {
  WSADATA data{};
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void net_cleanup() { WSACleanup(); }

int socket_last_error() { return WSAGetLastError(); }

bool socket_error_in_class(int error, socket_error_class kind) {
  switch (kind) {
    case socket_error_class::would_block:
      return error == WSAEWOULDBLOCK;
    case socket_error_class::in_progress:
      // A non-blocking connect may report any of these three errors while still pending, so all
      // three count as in progress.
      return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS || error == WSAEINVAL;
    case socket_error_class::interrupted:
      return error == WSAEINTR;
    case socket_error_class::connection_lost:
      return error == WSAECONNABORTED || error == WSAECONNRESET || error == WSAESHUTDOWN;
  }
  // Reached only for a value outside the enumerators.
  return false;
}

void socket_error_text(int error, char *buffer, std::size_t size) {
  if (buffer != nullptr && size > 0) {
    // snprintf truncates to size and still terminates the text.
    std::snprintf(buffer, size, "WinSock error %d", error);
  }
}

namespace {

// WSASocketW as socket() makes it (overlapped), but not inheritable: a
// child started with handle inheritance (process_spawn) would otherwise hold
// a listening socket or a connection of ours. Systems before Windows 7 SP1
// lack the flag; there the handle is marked after the fact.
SOCKET uninherited_socket(int family, int type, int protocol) {
  SOCKET s = WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  // Only WSAEINVAL, from a system that rejects the flag, triggers the retry; any other failure is
  // returned as it is.
  if (s == INVALID_SOCKET && WSAGetLastError() == WSAEINVAL) {
    s = WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED);
    // If the inherit flag cannot be cleared, the socket is closed rather than handed out
    // inheritable.
    if (s != INVALID_SOCKET && SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0) == 0) {
      closesocket(s);
      s = INVALID_SOCKET;
    }
  }
  return s;
}

}  // namespace

socket_handle socket_udp_ipv4() { return uninherited_socket(AF_INET, SOCK_DGRAM, 0); }

socket_handle socket_tcp_ipv4() { return uninherited_socket(AF_INET, SOCK_STREAM, 0); }

// Returns 0 on success or SOCKET_ERROR, unlike the bool-returning setters.
int socket_close_handle(socket_handle s) { return closesocket(s); }

bool socket_set_reuse_address(socket_handle s) {
  const int one = 1;
  return setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&one), sizeof(one)) == 0;
}

bool socket_set_no_delay(socket_handle s) {
  const int one = 1;
  return setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof(one)) == 0;
}

// Returns ioctlsocket's result: 0 on success, SOCKET_ERROR otherwise.
int socket_set_blocking_mode(socket_handle s, bool non_blocking) {
  u_long value = non_blocking ? 1 : 0;
  return ioctlsocket(s, FIONBIO, &value);
}

bool socket_bind_ipv4(socket_handle s, std::uint32_t address, std::uint16_t port) {
  const sockaddr_in local = ipv4_address(address, port);
  return bind(s, reinterpret_cast<const sockaddr *>(&local), sizeof(local)) == 0;
}

bool socket_listen_on(socket_handle s, int backlog) { return listen(s, backlog) == 0; }

socket_handle socket_accept_one(socket_handle s) {
  // An accepted socket takes the listening socket's attributes, but whether
  // that includes its handle flags is not documented: set it here.
  const SOCKET accepted = accept(s, nullptr, nullptr);
  // When the flag cannot be cleared, the accepted connection is dropped and the caller sees
  // INVALID_SOCKET, as if accept had failed.
  if (accepted != INVALID_SOCKET &&
      SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0) == 0) {
    closesocket(accepted);
    return INVALID_SOCKET;
  }
  return accepted;
}

long long socket_receive(socket_handle s, void *buffer, std::size_t length) {
  return recv(s, static_cast<char *>(buffer), int_length(length), 0);
}

long long socket_send_bytes(socket_handle s, const void *buffer, std::size_t length) {
  return send(s, static_cast<const char *>(buffer), int_length(length), 0);
}

long long socket_send_to_ipv4(socket_handle s, const void *buffer, std::size_t length, std::uint32_t address,
                              std::uint16_t port) {
  const sockaddr_in target = ipv4_address(address, port);
  return sendto(s, static_cast<const char *>(buffer), int_length(length), 0,
                reinterpret_cast<const sockaddr *>(&target), sizeof(target));
}

long long socket_receive_from_ipv4(socket_handle s, void *buffer, std::size_t length, std::uint32_t *address,
                                   std::uint16_t *port) {
  sockaddr_in source{};
  int source_length = sizeof(source);
  const int result = recvfrom(s, static_cast<char *>(buffer), int_length(length), 0,
                              reinterpret_cast<sockaddr *>(&source), &source_length);
  // The source is reported only for a successful receive from a full IPv4 address; otherwise
  // address and port are set to 0. Both pointers must be valid.
  const bool have_source =
      result != SOCKET_ERROR && source_length >= static_cast<int>(sizeof(source)) && source.sin_family == AF_INET;
  *address = have_source ? ntohl(source.sin_addr.s_addr) : 0;
  *port = have_source ? ntohs(source.sin_port) : 0;
  return result;
}

int socket_wait_readable(socket_handle s, std::uint64_t timeout_us) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval timeout{};
  // The timeout is split into seconds and microseconds: 2500000 us becomes 2 s and 500000 us.
  timeout.tv_sec = static_cast<long>(timeout_us / 1000000u);
  timeout.tv_usec = static_cast<long>(timeout_us % 1000000u);
  // Windows ignores select's first argument. The socket counts as readable for data, end of stream
  // or a pending connection.
  const int result = select(0, &readable, nullptr, nullptr, &timeout);
  return result == SOCKET_ERROR ? -1 : (result > 0 ? 1 : 0);
}

bool socket_set_multicast_ttl(socket_handle s, unsigned char ttl) {
  return setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char *>(&ttl), sizeof(ttl)) == 0;
}

// The interface is in host order; 0 leaves the choice of interface to the system.
bool socket_set_multicast_interface(socket_handle s, std::uint32_t interface_address) {
  in_addr address{};
  address.s_addr = htonl(interface_address);
  return setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char *>(&address), sizeof(address)) == 0;
}

bool socket_join_multicast_group(socket_handle s, std::uint32_t group, std::uint32_t interface_address) {
  ip_mreq request{};
  request.imr_multiaddr.s_addr = htonl(group);
  request.imr_interface.s_addr = htonl(interface_address);
  return setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char *>(&request), sizeof(request)) ==
         0;
}

// Resolves the host for any address family and tries each result in turn with a fresh socket. The
// first connect that succeeds wins. It returns invalid_socket if resolution fails or no address
// connects.
socket_handle socket_connect_stream(const char *host, const char *service) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *results = nullptr;
  if (getaddrinfo(host, service, &hints, &results) != 0) {
    return invalid_socket;
  }
  socket_handle connected = invalid_socket;
  for (addrinfo *entry = results; entry != nullptr; entry = entry->ai_next) {
    const SOCKET s = uninherited_socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (s == INVALID_SOCKET) {
      continue;
    }
    if (connect(s, entry->ai_addr, static_cast<int>(entry->ai_addrlen)) != 0) {
      closesocket(s);
      continue;
    }
    connected = s;
    // A failure to set TCP_NODELAY is ignored; the connection is still returned.
    socket_set_no_delay(connected);
    break;
  }
  // The connected socket does not refer to the result list, so the list is freed on every path
  // after resolution.
  freeaddrinfo(results);
  return connected;
}

bool ipv4_to_text(std::uint32_t address, char *buffer, std::size_t size) {
  in_addr value{};
  value.s_addr = htonl(address);
  // The buffer needs room for the longest dotted form plus its terminator, 16 bytes; a smaller one
  // makes this return false.
  return inet_ntop(AF_INET, &value, buffer, size) != nullptr;
}

bool ipv4_from_text(const char *text, std::uint32_t *address) {
  in_addr value{};
  // inet_pton returns 1 only for valid text. On failure the output is left untouched.
  if (inet_pton(AF_INET, text, &value) != 1) {
    return false;
  }
  *address = ntohl(value.s_addr);
  return true;
}

bool net_adapters_ipv4(std::vector<net_adapter> *adapters) {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // This is a first guess at the size. On ERROR_BUFFER_OVERFLOW, size holds the needed length and
  // the call is retried once. If the adapters grow between the two calls, the retry can fail, and
  // the function returns false.
  ULONG size = 15000;
  auto *buffer = static_cast<IP_ADAPTER_ADDRESSES *>(std::malloc(size));
  if (buffer == nullptr) {
    return false;
  }
  ULONG result = GetAdaptersAddresses(AF_INET, flags, nullptr, buffer, &size);
  if (result == ERROR_BUFFER_OVERFLOW) {
    std::free(buffer);
    buffer = static_cast<IP_ADAPTER_ADDRESSES *>(std::malloc(size));
    if (buffer == nullptr) {
      return false;
    }
    result = GetAdaptersAddresses(AF_INET, flags, nullptr, buffer, &size);
  }
  if (result != NO_ERROR) {
    std::free(buffer);
    return false;
  }
  // The vector is cleared only once enumeration succeeded, so a failure leaves the earlier
  // contents in place.
  adapters->clear();
  for (const IP_ADAPTER_ADDRESSES *entry = buffer; entry != nullptr; entry = entry->Next) {
    net_adapter adapter;
    adapter.up = entry->OperStatus == IfOperStatusUp;
    adapter.type = entry->IfType;
    for (const IP_ADAPTER_UNICAST_ADDRESS *unicast = entry->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const sockaddr *address = unicast->Address.lpSockaddr;
      if (address != nullptr && address->sa_family == AF_INET) {
        adapter.ipv4.push_back(ntohl(reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr));
        // ipv4 and ipv4_prefix grow together, so index i of one matches index i of the other.
        // Prefixes are clamped to 32. An adapter without IPv4 addresses is still listed, with both
        // vectors empty.
        adapter.ipv4_prefix.push_back(unicast->OnLinkPrefixLength <= 32 ? unicast->OnLinkPrefixLength : 32);
      }
    }
    adapters->push_back(std::move(adapter));
  }
  std::free(buffer);
  return true;
}

}  // namespace platform
