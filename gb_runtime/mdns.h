// Multicast DNS service announcement and discovery (RFC 6762 / 6763) on
// 224.0.0.251:5353: the host sends one unsolicited announcement per call;
// the joining side sends one PTR query and takes the first response from a
// sender on its own links that carries an instance's SRV record and the A
// record of that SRV's target.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr const char *TESSARIN_GB_RUNTIME_MDNS_SERVICE_TYPE = "_gb_runtime._tcp.local";
inline constexpr const char *TESSARIN_GB_RUNTIME_MDNS_INSTANCE_NAME = "GB Runtime._gb_runtime._tcp.local";
inline constexpr const char *TESSARIN_GB_RUNTIME_MDNS_HOST_NAME = "gb_runtime.local";

// Announces the service (PTR, SRV, A of the local IPv4 address) once. 0 when
// the whole message was sent, else -1.
int tessarin_gb_runtime_mdns_advertise_named_once(const char *service_type, const char *instance_name,
                                                  const char *host_name, std::uint16_t port);
int tessarin_gb_runtime_mdns_advertise_once(std::uint16_t port);

// Queries for the service type and waits up to `timeout_ms` for an answer
// from a sender on this host's links: 0 with the host's IPv4 text and port,
// else -1. The outputs are meaningful only after 0.
int tessarin_gb_runtime_mdns_discover_named(const char *service_type, char *host, std::size_t host_size,
                                            std::uint32_t *port, std::uint32_t timeout_ms);
int tessarin_gb_runtime_mdns_discover(char *host, std::size_t host_size, std::uint32_t *port,
                                      std::uint32_t timeout_ms);

// The messages themselves. `ipv4` is in host order (192.168.1.20 is
// 0xC0A80114). Builders give false when a name does not encode or the
// message does not fit `size`.
bool tessarin_gb_runtime_mdns_build_announcement(std::uint8_t *buffer, std::size_t size, const char *service_type,
                                                 const char *instance_name, const char *host_name,
                                                 std::uint32_t ipv4, std::uint16_t port, std::size_t *length);
bool tessarin_gb_runtime_mdns_build_query(std::uint8_t *buffer, std::size_t size, const char *service_type,
                                          std::size_t *length);

// Decodes the name at `*position` of a received message into `output` (256
// bytes; at most 255 characters), following at most 17 compression
// pointers. On success `*position` is past the name as written there.
bool tessarin_gb_runtime_mdns_decode_name(const std::uint8_t *message, std::size_t length, std::size_t *position,
                                          char output[256]);

// Reads one received message in the standard safe form of mDNS discovery
// (RFC 6762 / 6763): only a response (QR set, opcode 0, no error code)
// counts; its questions are skipped. True when it holds an SRV record
// (class IN, TTL above 0) whose owner is "<one instance label>." followed by
// the labels of `service_type` (letter case ignored), whose port is not 0
// and whose target is a name, and an A record (class IN, TTL above 0) owned
// by exactly that target with an address other than 0.0.0.0/8, multicast or
// 240.0.0.0/4 (255.255.255.255 among them), whose text fits `host`. Then the
// outputs hold that address and port; otherwise they are left alone. A
// message malformed anywhere gives false whole.
bool tessarin_gb_runtime_mdns_parse_response(const std::uint8_t *message, std::size_t length,
                                             const char *service_type, char *host, std::size_t host_size,
                                             std::uint32_t *port);

// One subnet of this host's interfaces (host order).
struct tessarin_gb_runtime_mdns_subnet {
  std::uint32_t address;
  std::uint32_t mask;
};

// Whether a datagram from `address`:`port` may be an answer: it comes from
// mDNS's port 5353 (RFC 6762 section 6) and from a sender on one of this
// host's links, its address inside one of `subnets` (section 11's rule for
// the source address; a router forwards nothing into 224.0.0.251, but a
// unicast datagram could come from anywhere).
bool tessarin_gb_runtime_mdns_sender_on_link(std::uint32_t address, std::uint16_t port,
                                             const tessarin_gb_runtime_mdns_subnet *subnets, std::size_t count);

// The subnets of this host's interfaces that are up, the loopback's among
// them, at most `capacity`; 0 when the list cannot be had.
std::size_t tessarin_gb_runtime_mdns_local_subnets(tessarin_gb_runtime_mdns_subnet *subnets, std::size_t capacity);
