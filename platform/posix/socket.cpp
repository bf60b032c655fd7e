#include "platform/socket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace platform {
namespace {

int fd_of(socket_handle s) { return static_cast<int>(s); }

socket_handle handle_of(int fd) { return fd < 0 ? invalid_socket : static_cast<socket_handle>(fd); }

sockaddr_in ipv4_address(std::uint32_t address, std::uint16_t port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(port);
  result.sin_addr.s_addr = htonl(address);
  return result;
}

// The IANA ifType that Windows would report for a link of this hardware type.
std::uint32_t adapter_type_of(unsigned short hardware, unsigned int flags) {
  if ((flags & IFF_LOOPBACK) != 0 || hardware == ARPHRD_LOOPBACK) {
    return adapter_type_loopback;
  }
  switch (hardware) {
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case 823:  // ARPHRD_IP6GRE, missing from the C library headers
      return adapter_type_tunnel;
    case ARPHRD_ETHER:
      return adapter_type_ethernet;
    default:
      return 1;  // other
  }
}

}  // namespace

bool net_startup() { return true; }

void net_cleanup() {}

int socket_last_error() { return errno; }

bool socket_error_in_class(int error, socket_error_class kind) {
  switch (kind) {
    case socket_error_class::would_block:
      return error == EWOULDBLOCK || error == EAGAIN;
    case socket_error_class::in_progress:
      // EALREADY is what a second connect on a connecting socket gives here
      // (Winsock reports WSAEINVAL for it).
      return error == EWOULDBLOCK || error == EAGAIN || error == EINPROGRESS || error == EALREADY;
    case socket_error_class::interrupted:
      return error == EINTR;
    case socket_error_class::connection_lost:
      // A send after the peer or we shut down gives EPIPE (WSAESHUTDOWN).
      return error == ECONNABORTED || error == ECONNRESET || error == ESHUTDOWN || error == EPIPE;
  }
  return false;
}

void socket_error_text(int error, char *buffer, std::size_t size) {
  if (buffer != nullptr && size > 0) {
    std::snprintf(buffer, size, "socket error %d", error);
  }
}

socket_handle socket_udp_ipv4() { return handle_of(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)); }

socket_handle socket_tcp_ipv4() { return handle_of(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

int socket_close_handle(socket_handle s) { return close(fd_of(s)); }

bool socket_set_reuse_address(socket_handle s) {
  const int one = 1;
  return setsockopt(fd_of(s), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) == 0;
}

bool socket_set_no_delay(socket_handle s) {
  const int one = 1;
  return setsockopt(fd_of(s), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) == 0;
}

int socket_set_blocking_mode(socket_handle s, bool non_blocking) {
  int value = non_blocking ? 1 : 0;
  return ioctl(fd_of(s), FIONBIO, &value);
}

bool socket_bind_ipv4(socket_handle s, std::uint32_t address, std::uint16_t port) {
  const sockaddr_in local = ipv4_address(address, port);
  return bind(fd_of(s), reinterpret_cast<const sockaddr *>(&local), sizeof(local)) == 0;
}

bool socket_listen_on(socket_handle s, int backlog) { return listen(fd_of(s), backlog) == 0; }

socket_handle socket_accept_one(socket_handle s) {
  return handle_of(accept4(fd_of(s), nullptr, nullptr, SOCK_CLOEXEC));
}

long long socket_receive(socket_handle s, void *buffer, std::size_t length) {
  // MSG_NOSIGNAL is send-only; recv raises no signal.
  return recv(fd_of(s), buffer, length, 0);
}

long long socket_send_bytes(socket_handle s, const void *buffer, std::size_t length) {
  // A closed peer is an error result, as with Winsock, not SIGPIPE.
  return send(fd_of(s), buffer, length, MSG_NOSIGNAL);
}

long long socket_send_to_ipv4(socket_handle s, const void *buffer, std::size_t length, std::uint32_t address,
                              std::uint16_t port) {
  const sockaddr_in target = ipv4_address(address, port);
  return sendto(fd_of(s), buffer, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&target),
                sizeof(target));
}

long long socket_receive_from_ipv4(socket_handle s, void *buffer, std::size_t length, std::uint32_t *address,
                                   std::uint16_t *port) {
  sockaddr_in source{};
  socklen_t source_length = sizeof(source);
  const long long result =
      recvfrom(fd_of(s), buffer, length, 0, reinterpret_cast<sockaddr *>(&source), &source_length);
  const bool have_source = result >= 0 && source_length >= sizeof(source) && source.sin_family == AF_INET;
  *address = have_source ? ntohl(source.sin_addr.s_addr) : 0;
  *port = have_source ? ntohs(source.sin_port) : 0;
  return result;
}

int socket_wait_readable(socket_handle s, std::uint64_t timeout_us) {
  // poll in place of select: no limit on the descriptor number.
  pollfd entry{};
  entry.fd = fd_of(s);
  entry.events = POLLIN;
  const std::uint64_t timeout_ms = (timeout_us + 999u) / 1000u;
  const int result = poll(&entry, 1, timeout_ms > 0x7fffffffu ? 0x7fffffff : static_cast<int>(timeout_ms));
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

bool socket_set_multicast_ttl(socket_handle s, unsigned char ttl) {
  return setsockopt(fd_of(s), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl)) == 0;
}

bool socket_set_multicast_interface(socket_handle s, std::uint32_t interface_address) {
  in_addr address{};
  address.s_addr = htonl(interface_address);
  return setsockopt(fd_of(s), IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof(address)) == 0;
}

bool socket_join_multicast_group(socket_handle s, std::uint32_t group, std::uint32_t interface_address) {
  ip_mreq request{};
  request.imr_multiaddr.s_addr = htonl(group);
  request.imr_interface.s_addr = htonl(interface_address);
  return setsockopt(fd_of(s), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) == 0;
}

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
    const int fd = socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
    if (fd < 0) {
      continue;
    }
    if (connect(fd, entry->ai_addr, entry->ai_addrlen) != 0) {
      close(fd);
      continue;
    }
    connected = handle_of(fd);
    socket_set_no_delay(connected);
    break;
  }
  freeaddrinfo(results);
  return connected;
}

bool ipv4_to_text(std::uint32_t address, char *buffer, std::size_t size) {
  in_addr value{};
  value.s_addr = htonl(address);
  return inet_ntop(AF_INET, &value, buffer, static_cast<socklen_t>(size)) != nullptr;
}

bool ipv4_from_text(const char *text, std::uint32_t *address) {
  in_addr value{};
  if (inet_pton(AF_INET, text, &value) != 1) {
    return false;
  }
  *address = ntohl(value.s_addr);
  return true;
}

bool net_adapters_ipv4(std::vector<net_adapter> *adapters) {
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0) {
    return false;
  }
  adapters->clear();
  // getifaddrs lists one entry per address; the AF_PACKET entries come first
  // and carry each link's hardware type.
  std::map<std::string, std::size_t> index_of;
  std::map<std::string, unsigned short> hardware_of;
  for (ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_PACKET) {
      hardware_of[entry->ifa_name] = reinterpret_cast<const sockaddr_ll *>(entry->ifa_addr)->sll_hatype;
    }
  }
  for (ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
      continue;
    }
    auto found = index_of.find(entry->ifa_name);
    if (found == index_of.end()) {
      net_adapter adapter;
      // IFF_RUNNING follows the operational state.
      adapter.up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
      const auto hardware = hardware_of.find(entry->ifa_name);
      adapter.type = adapter_type_of(hardware != hardware_of.end() ? hardware->second : ARPHRD_VOID,
                                     entry->ifa_flags);
      adapters->push_back(std::move(adapter));
      found = index_of.emplace(entry->ifa_name, adapters->size() - 1).first;
    }
    const auto *address = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
    (*adapters)[found->second].ipv4.push_back(ntohl(address->sin_addr.s_addr));
    std::uint8_t prefix = 32;
    if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET) {
      const std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in *>(entry->ifa_netmask)->sin_addr.s_addr);
      prefix = static_cast<std::uint8_t>(__builtin_popcount(mask));
    }
    (*adapters)[found->second].ipv4_prefix.push_back(prefix);
  }
  freeifaddrs(list);
  return true;
}

}  // namespace platform
