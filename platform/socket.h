// IPv4/IPv6 sockets, name resolution and the network adapter list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// A socket: a Winsock SOCKET on Windows, a descriptor elsewhere.
using socket_handle = std::uintptr_t;
inline constexpr socket_handle invalid_socket = ~socket_handle{0};

// IPv4 addresses are passed in host order: 192.168.1.20 is 0xC0A80114.

// WSAStartup for version 2.2 / nothing. True when the socket layer is ready.
bool net_startup();
// WSACleanup / nothing.
void net_cleanup();

// WSAGetLastError / errno of the calling thread.
int socket_last_error();

enum class socket_error_class { would_block, in_progress, interrupted, connection_lost };
// Whether `error` (as from socket_last_error) belongs to the class. Windows
// uses the Winsock numbers; elsewhere the errno values of the same meaning.
bool socket_error_in_class(int error, socket_error_class kind);
// One-line text for `error`, cut and terminated at `size`.
void socket_error_text(int error, char *buffer, std::size_t size);

// New sockets, accepted ones and connected ones are never inherited by
// child processes (WSA_FLAG_NO_HANDLE_INHERIT, and SetHandleInformation on
// an accepted one / close-on-exec): a child started while one is open must
// not hold a listening socket or a connection of this process.
socket_handle socket_udp_ipv4();
socket_handle socket_tcp_ipv4();

// closesocket / close.
int socket_close_handle(socket_handle s);
bool socket_set_reuse_address(socket_handle s);
bool socket_set_no_delay(socket_handle s);
// FIONBIO: 0 on success (the ioctlsocket / ioctl result).
int socket_set_blocking_mode(socket_handle s, bool non_blocking);
bool socket_bind_ipv4(socket_handle s, std::uint32_t address, std::uint16_t port);
bool socket_listen_on(socket_handle s, int backlog);
// accept without the peer address.
socket_handle socket_accept_one(socket_handle s);

// One recv / send without flags; `length` must fit an int. The call's
// result: bytes, 0 at orderly close (recv), negative on failure.
long long socket_receive(socket_handle s, void *buffer, std::size_t length);
long long socket_send_bytes(socket_handle s, const void *buffer, std::size_t length);
long long socket_send_to_ipv4(socket_handle s, const void *buffer, std::size_t length, std::uint32_t address,
                              std::uint16_t port);
// recvfrom on an IPv4 datagram socket: the result as socket_receive gives
// it, and the sender's address and port (host order) when one came.
long long socket_receive_from_ipv4(socket_handle s, void *buffer, std::size_t length, std::uint32_t *address,
                                   std::uint16_t *port);

// Waits until `s` is readable: 1 ready, 0 timed out, -1 failed (see
// socket_last_error).
int socket_wait_readable(socket_handle s, std::uint64_t timeout_us);

// Multicast options of an IPv4 datagram socket.
bool socket_set_multicast_ttl(socket_handle s, unsigned char ttl);
bool socket_set_multicast_interface(socket_handle s, std::uint32_t interface_address);
bool socket_join_multicast_group(socket_handle s, std::uint32_t group, std::uint32_t interface_address);

// Resolves host and service (getaddrinfo, any address family, stream
// sockets), connects (blocking) to the results in order and returns the
// first connected socket with TCP_NODELAY set, or invalid_socket.
socket_handle socket_connect_stream(const char *host, const char *service);

// inet_ntop / inet_pton for IPv4.
bool ipv4_to_text(std::uint32_t address, char *buffer, std::size_t size);
bool ipv4_from_text(const char *text, std::uint32_t *address);

// Interface types in the IANA ifType numbering that Windows reports.
inline constexpr std::uint32_t adapter_type_ethernet = 6;
inline constexpr std::uint32_t adapter_type_loopback = 24;
inline constexpr std::uint32_t adapter_type_tunnel = 131;

struct net_adapter {
  bool up = false;          // operational status up
  std::uint32_t type = 0;   // adapter_type_*, or another IANA ifType
  std::vector<std::uint32_t> ipv4;  // unicast IPv4 addresses in the system's order
  // The subnet prefix length of each address, in the same order (0..32).
  std::vector<std::uint8_t> ipv4_prefix;
};

// The system's adapters with their IPv4 unicast addresses and subnet
// prefixes, in the order the system reports them (GetAdaptersAddresses with
// AF_INET and the skip anycast/multicast/DNS-server flags, OnLinkPrefixLength
// / getifaddrs with its netmasks). False when the list cannot be had.
bool net_adapters_ipv4(std::vector<net_adapter> *adapters);

}  // namespace platform
