/*
 * Builds and reads multicast DNS messages to announce and find one service over IPv4, sent to or
 * received from port 5353 of group 224.0.0.251. The writer appends big-endian fields into a
 * caller's buffer, and begin_record and end_record wrap each resource record so its RDATA length
 * is patched in after the data. Incoming names are decoded, following compression pointers, into
 * dns_name, which keeps label boundaries so names compare label by label without regard to ASCII
 * case. Discovery sends one PTR query, then takes responses only from senders on a local subnet.
 * It returns the first SRV target that has a usable A record in the same message.
 */
#include "gb_runtime/mdns.h"

#include <cstring>
#include <vector>

#include "gb_runtime/net_compat.h"
#include "platform/socket.h"

namespace {

constexpr std::uint32_t mdns_group = 0xE00000FBu;  // 224.0.0.251
constexpr std::uint16_t mdns_port = 5353;
constexpr std::uint16_t type_a = 1;
constexpr std::uint16_t type_ptr = 12;
constexpr std::uint16_t type_srv = 33;
constexpr std::uint32_t record_ttl = 120;
// This caps the pointer jumps in one name, so a cycle of pointers ends in failure instead of
// looping.
constexpr int max_pointers = 17;
constexpr std::size_t max_name_length = 255;
constexpr std::uint16_t class_in = 1;
constexpr std::uint16_t flag_response = 0x8000;
constexpr std::uint16_t opcode_mask = 0x7800;
constexpr std::uint16_t rcode_mask = 0x000F;
constexpr std::size_t max_service_records = 4;
constexpr std::size_t max_address_records = 8;
constexpr std::size_t max_local_subnets = 64;

// Appends into data[0..size), with at as the next free byte; at never exceeds size. Each put
// writes all of its bytes or fails without writing, so a chain of calls joined with && stops at
// the first field that doesn't fit.
struct writer {
  std::uint8_t *data;
  std::size_t size;
  std::size_t at;

  bool put(const void *bytes, std::size_t count) {
    // The test is written as count > size - at so that it cannot overflow.
    if (count > size - at) {
      return false;
    }
    std::memcpy(data + at, bytes, count);
    at += count;
    return true;
  }
  bool u8(std::uint8_t value) { return put(&value, 1); }
  // The high byte goes first, as on the wire: 5353 (0x14E9) becomes 0x14 0xE9.
  bool u16(std::uint16_t value) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    return put(bytes, 2);
  }
  bool u32(std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    return put(bytes, 4);
  }
};

std::uint16_t read_u16(const std::uint8_t *bytes) {
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

// Dotted name as uncompressed labels of 1 to 63 bytes and a zero byte.
bool append_dns_name(writer &out, const char *name) {
  if (name == nullptr) {
    return false;
  }
  const char *label = name;
  while (*label != '\0') {
    const char *dot = std::strchr(label, '.');
    const std::size_t length = dot != nullptr ? static_cast<std::size_t>(dot - label) : std::strlen(label);
    if (length == 0 || length > 63) {
      return false;
    }
    if (!out.u8(static_cast<std::uint8_t>(length)) || !out.put(label, length)) {
      return false;
    }
    if (dot == nullptr) {
      break;
    }
    label = dot + 1;  // a trailing dot leaves the empty text and ends the name
  }
  return out.u8(0);
}

// Owner, TYPE, CLASS IN, TTL and a zero RDLENGTH; `rdlength_at` is where
// end_record patches the RDATA length.
bool begin_record(writer &out, const char *owner, std::uint16_t type, std::size_t *rdlength_at) {
  // The class is written as 1 (IN), without the cache-flush bit.
  if (!append_dns_name(out, owner) || !out.u16(type) || !out.u16(1) || !out.u32(record_ttl)) {
    return false;
  }
  *rdlength_at = out.at;
  return out.u16(0);
}

bool end_record(writer &out, std::size_t rdlength_at) {
  // The data starts two bytes after the length field, so an A record holding its 4 address bytes
  // gets an RDLENGTH of 4.
  const std::size_t rdata_length = out.at - (rdlength_at + 2);
  if (rdata_length > 65535) {
    return false;
  }
  out.data[rdlength_at] = static_cast<std::uint8_t>(rdata_length >> 8);
  out.data[rdlength_at + 1] = static_cast<std::uint8_t>(rdata_length);
  return true;
}

// A decoded name: the labels joined with '.', and where each label is in
// that text, so that names can be compared label by label (a label may hold
// a '.' of its own).
struct dns_name {
  char text[max_name_length + 1];
  std::size_t labels;
  // These arrays hold 128 entries: 128 one-byte labels joined by 127 dots fill the 255 bytes,
  // which is the most labels a name that fits can have.
  std::uint8_t start[(max_name_length + 1) / 2];
  std::uint8_t size[(max_name_length + 1) / 2];
};

// *position moves past the name in place. Once a pointer is followed, it stays just past that
// first pointer, because the rest of the name lies elsewhere in the message.
bool decode_dns_name(const std::uint8_t *message, std::size_t length, std::size_t *position, dns_name *out) {
  std::size_t at = *position;
  if (message == nullptr || at >= length) {
    return false;
  }
  std::size_t written = 0;
  out->labels = 0;
  int pointers = 0;
  bool jumped = false;
  for (;;) {
    if (at >= length) {
      return false;
    }
    const std::uint8_t c = message[at];
    if (c == 0) {
      if (!jumped) {
        *position = at + 1;
      }
      out->text[written] = '\0';
      return true;
    }
    // When the top two bits are set, the byte starts a 14-bit offset into the message: C0 0C
    // points at byte 12, just after the header.
    if ((c & 0xC0) == 0xC0) {
      if (at + 1 >= length) {
        return false;
      }
      const std::size_t target = (static_cast<std::size_t>(c & 0x3F) << 8) | message[at + 1];
      if (target >= length || ++pointers > max_pointers) {
        return false;
      }
      if (!jumped) {
        *position = at + 2;
        jumped = true;
      }
      at = target;
      continue;
    }
    // Label bytes whose top bits are 01 or 10 are not taken.
    if ((c & 0xC0) != 0) {
      return false;
    }
    // The test is written as c > length - at - 1 so it cannot overflow, given that at < length
    // here.
    if (c > length - at - 1) {
      return false;
    }
    const std::size_t separator = written > 0 ? 1 : 0;
    // The decode fails rather than truncates when the joined text would pass 255 bytes.
    if (written + separator + c > max_name_length) {
      return false;
    }
    if (separator != 0) {
      out->text[written++] = '.';
    }
    // The label bytes may themselves contain '.', so the start and size of each label are what
    // define it.
    out->start[out->labels] = static_cast<std::uint8_t>(written);
    out->size[out->labels] = c;
    ++out->labels;
    std::memcpy(out->text + written, message + at + 1, c);
    written += c;
    at += 1 + static_cast<std::size_t>(c);
  }
}

// A dotted name of our own (no escapes) as labels; false for an empty label.
bool dotted_name(const char *text, dns_name *out) {
  // Unlike append_dns_name, a trailing dot fails here because it leaves an empty last label;
  // "a..b" fails as well.
  const std::size_t length = std::strlen(text);
  if (length == 0 || length > max_name_length) {
    return false;
  }
  std::memcpy(out->text, text, length + 1);
  out->labels = 0;
  std::size_t start = 0;
  for (;;) {
    const char *dot = std::strchr(out->text + start, '.');
    const std::size_t end = dot != nullptr ? static_cast<std::size_t>(dot - out->text) : length;
    if (end == start || end - start > 63) {
      return false;
    }
    out->start[out->labels] = static_cast<std::uint8_t>(start);
    out->size[out->labels] = static_cast<std::uint8_t>(end - start);
    ++out->labels;
    if (dot == nullptr) {
      return true;
    }
    start = end + 1;
  }
}

// DNS compares names without regard to the case of ASCII letters only.
unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

bool same_label(const dns_name &a, std::size_t ai, const dns_name &b, std::size_t bi) {
  if (a.size[ai] != b.size[bi]) {
    return false;
  }
  for (std::size_t k = 0; k < a.size[ai]; ++k) {
    if (fold(static_cast<unsigned char>(a.text[a.start[ai] + k])) !=
        fold(static_cast<unsigned char>(b.text[b.start[bi] + k]))) {
      return false;
    }
  }
  return true;
}

bool same_name(const dns_name &a, const dns_name &b) {
  if (a.labels != b.labels) {
    return false;
  }
  for (std::size_t i = 0; i < a.labels; ++i) {
    if (!same_label(a, i, b, i)) {
      return false;
    }
  }
  return true;
}

// "<instance>.<service type>": exactly one label before the service type's.
bool is_instance_of(const dns_name &owner, const dns_name &service) {
  if (owner.labels != service.labels + 1) {
    return false;
  }
  for (std::size_t i = 0; i < service.labels; ++i) {
    if (!same_label(owner, i + 1, service, i)) {
      return false;
    }
  }
  return true;
}

// An address a service can be reached at: not 0.0.0.0/8 (this network),
// 224.0.0.0/4 (multicast) or 240.0.0.0/4 (reserved, with the broadcast
// 255.255.255.255).
bool usable_ipv4(std::uint32_t address) {
  const std::uint32_t first = address >> 24;
  return first != 0 && first < 224;
}

tessarin_gb_runtime_socket create_udp_socket() {
  // Each successful net_init is paired with a net_shutdown, either here when the socket can't be
  // made or later in close_udp_socket.
  if (tessarin_gb_runtime_net_init() != 0) {
    return TESSARIN_GB_RUNTIME_INVALID_SOCKET;
  }
  const tessarin_gb_runtime_socket s = platform::socket_udp_ipv4();
  if (s == TESSARIN_GB_RUNTIME_INVALID_SOCKET) {
    tessarin_gb_runtime_net_shutdown();
    return s;
  }
  platform::socket_set_reuse_address(s);
  return s;
}

void close_udp_socket(tessarin_gb_runtime_socket s) {
  tessarin_gb_runtime_socket_close(s);
  tessarin_gb_runtime_net_shutdown();
}

// The local IPv4 address in host order; false when none is found.
bool local_ipv4(std::uint32_t *address) {
  char text[22];
  return tessarin_gb_runtime_detect_local_ipv4(text, sizeof(text)) && platform::ipv4_from_text(text, address);
}

}  // namespace

bool tessarin_gb_runtime_mdns_decode_name(const std::uint8_t *message, std::size_t length, std::size_t *position,
                                          char output[256]) {
  if (position == nullptr || output == nullptr) {
    return false;
  }
  dns_name name;
  if (!decode_dns_name(message, length, position, &name)) {
    return false;
  }
  // The 256-byte output matches dns_name's text, which holds at most 255 bytes and a terminator.
  std::memcpy(output, name.text, std::strlen(name.text) + 1);
  return true;
}

bool tessarin_gb_runtime_mdns_build_announcement(std::uint8_t *buffer, std::size_t size, const char *service_type,
                                                 const char *instance_name, const char *host_name,
                                                 std::uint32_t ipv4, std::uint16_t port, std::size_t *length) {
  if (buffer == nullptr || length == nullptr) {
    return false;
  }
  std::memset(buffer, 0, size);
  writer out{buffer, size, 0};
  std::size_t rdlength_at = 0;
  // The header has ID 0, flags 0x8400 (response, authoritative answer), no questions and 3
  // answers. The answers are a PTR from the service type to the instance, an SRV from the instance
  // with priority 0, weight 0, the port and the host name, and an A record from the host to ipv4,
  // which is given in host order and written high byte first.
  const bool built =
      out.u16(0) && out.u16(0x8400) && out.u16(0) && out.u16(3) && out.u16(0) && out.u16(0) &&
      begin_record(out, service_type, type_ptr, &rdlength_at) && append_dns_name(out, instance_name) &&
      end_record(out, rdlength_at) && begin_record(out, instance_name, type_srv, &rdlength_at) && out.u16(0) &&
      out.u16(0) && out.u16(port) && append_dns_name(out, host_name) && end_record(out, rdlength_at) &&
      begin_record(out, host_name, type_a, &rdlength_at) && out.u32(ipv4) && end_record(out, rdlength_at);
  if (!built) {
    return false;
  }
  *length = out.at;
  return true;
}

bool tessarin_gb_runtime_mdns_build_query(std::uint8_t *buffer, std::size_t size, const char *service_type,
                                          std::size_t *length) {
  if (buffer == nullptr || length == nullptr) {
    return false;
  }
  std::memset(buffer, 0, size);
  writer out{buffer, size, 0};
  // The header has ID 0, flags 0 (a standard query) and one question: the service type with type
  // PTR and class IN.
  const bool built = out.u16(0) && out.u16(0) && out.u16(1) && out.u16(0) && out.u16(0) && out.u16(0) &&
                     append_dns_name(out, service_type) && out.u16(type_ptr) && out.u16(1);
  if (!built) {
    return false;
  }
  *length = out.at;
  return true;
}

bool tessarin_gb_runtime_mdns_parse_response(const std::uint8_t *message, std::size_t length,
                                             const char *service_type, char *host, std::size_t host_size,
                                             std::uint32_t *port) {
  // 12 bytes is the fixed DNS header.
  if (message == nullptr || service_type == nullptr || host == nullptr || port == nullptr || length < 12) {
    return false;
  }
  // Responses only, of the standard opcode and without an error; anything
  // else (our own looped-back query among them) is not an answer.
  const std::uint16_t flags = read_u16(message + 2);
  if ((flags & flag_response) == 0 || (flags & opcode_mask) != 0 || (flags & rcode_mask) != 0) {
    return false;
  }
  dns_name service;
  // The service type must be a valid dotted name of our own; a trailing dot makes it fail.
  if (!dotted_name(service_type, &service)) {
    return false;
  }
  const std::size_t questions = read_u16(message + 4);
  // Answer, authority and additional records are counted together and scanned alike.
  const std::size_t records =
      static_cast<std::size_t>(read_u16(message + 6)) + read_u16(message + 8) + read_u16(message + 10);
  std::size_t at = 12;
  dns_name name;
  for (std::size_t i = 0; i < questions; ++i) {
    // Each question is its name followed by 4 bytes of type and class, all skipped here.
    if (!decode_dns_name(message, length, &at, &name) || length - at < 4) {
      return false;
    }
    at += 4;
  }

  // The first few instance SRV records and A records of the message; the
  // answer is an SRV whose target has an A record here. A message that is
  // malformed anywhere is dropped whole.
  struct service_record {
    dns_name target;
    std::uint16_t port;
  };
  struct address_record {
    dns_name owner;
    std::uint32_t address;
  };
  service_record services[max_service_records];
  address_record addresses[max_address_records];
  std::size_t service_count = 0;
  std::size_t address_count = 0;
  for (std::size_t i = 0; i < records; ++i) {
    // decode_dns_name leaves at no greater than length, so length - at cannot wrap.
    if (!decode_dns_name(message, length, &at, &name) || length - at < 10) {
      return false;
    }
    const std::uint16_t type = read_u16(message + at);
    const std::uint16_t record_class = read_u16(message + at + 2);
    const std::uint32_t ttl = (static_cast<std::uint32_t>(read_u16(message + at + 4)) << 16) | read_u16(message + at + 6);
    const std::size_t rdlength = read_u16(message + at + 8);
    at += 10;
    // The record's data must lie wholly inside the message, or the whole message is rejected.
    if (rdlength > length - at) {
      return false;
    }
    const std::size_t rdata = at;
    at += rdlength;
    // Class IN (the top bit is mDNS's cache-flush flag); a TTL of 0 is a
    // goodbye: the record is being withdrawn.
    if ((record_class & 0x7FFF) != class_in || ttl == 0) {
      continue;
    }
    // An SRV record's data needs more than the 6 bytes of priority, weight and port to hold a
    // target name. Only the first 4 qualifying SRV records are kept; later ones are ignored.
    if (type == type_srv && rdlength > 6 && service_count < max_service_records && is_instance_of(name, service)) {
      service_record &record = services[service_count];
      record.port = read_u16(message + rdata + 4);
      std::size_t target_at = rdata + 6;
      // The target lies inside the RDATA (its pointers may reach anywhere
      // before), and the root name means no service.
      if (record.port != 0 && decode_dns_name(message, length, &target_at, &record.target) && target_at <= at &&
          record.target.labels > 0) {
        ++service_count;
      }
    } else if (type == type_a && rdlength == 4 && address_count < max_address_records) {
      const std::uint32_t address = (static_cast<std::uint32_t>(message[rdata]) << 24) |
                                    (static_cast<std::uint32_t>(message[rdata + 1]) << 16) |
                                    (static_cast<std::uint32_t>(message[rdata + 2]) << 8) | message[rdata + 3];
      if (usable_ipv4(address)) {
        addresses[address_count].owner = name;
        addresses[address_count].address = address;
        ++address_count;
      }
    }
  }
  // SRV records are taken in message order, each with its first address by name. The first pair
  // whose text fits wins, and host and port are written only then.
  for (std::size_t i = 0; i < service_count; ++i) {
    for (std::size_t k = 0; k < address_count; ++k) {
      if (!same_name(services[i].target, addresses[k].owner)) {
        continue;
      }
      char text[22];
      if (platform::ipv4_to_text(addresses[k].address, text, sizeof(text)) && std::strlen(text) < host_size) {
        std::memcpy(host, text, std::strlen(text) + 1);
        *port = services[i].port;
        return true;
      }
    }
  }
  return false;
}

bool tessarin_gb_runtime_mdns_sender_on_link(std::uint32_t address, std::uint16_t port,
                                             const tessarin_gb_runtime_mdns_subnet *subnets, std::size_t count) {
  // Only datagrams from source port 5353 count.
  if (port != mdns_port || subnets == nullptr) {
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t mask = subnets[i].mask;
    // A zero mask would match every address, so such an entry is skipped.
    if (mask != 0 && (address & mask) == (subnets[i].address & mask)) {
      return true;
    }
  }
  return false;
}

std::size_t tessarin_gb_runtime_mdns_local_subnets(tessarin_gb_runtime_mdns_subnet *subnets, std::size_t capacity) {
  std::vector<platform::net_adapter> adapters;
  if (subnets == nullptr || !platform::net_adapters_ipv4(&adapters)) {
    return 0;
  }
  std::size_t count = 0;
  for (const platform::net_adapter &adapter : adapters) {
    if (!adapter.up) {
      continue;
    }
    // Addresses and prefixes are paired by index, and filling stops at capacity.
    for (std::size_t i = 0; i < adapter.ipv4.size() && i < adapter.ipv4_prefix.size() && count < capacity; ++i) {
      const unsigned prefix = adapter.ipv4_prefix[i];
      if (prefix == 0 || prefix > 32) {
        continue;  // a "subnet" of every address says nothing about the link
      }
      subnets[count].address = adapter.ipv4[i];
      // A prefix of 24 gives ~(0xFFFFFFFF >> 24) = 0xFFFFFF00. 32 is handled on its own because
      // shifting a 32-bit value by 32 is undefined.
      subnets[count].mask = prefix == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefix);
      ++count;
    }
  }
  return count;
}

int tessarin_gb_runtime_mdns_advertise_named_once(const char *service_type, const char *instance_name,
                                                  const char *host_name, std::uint16_t port) {
  std::uint32_t address = 0;
  if (!local_ipv4(&address)) {
    return -1;
  }
  std::uint8_t message[512];
  std::size_t length = 0;
  if (!tessarin_gb_runtime_mdns_build_announcement(message, sizeof(message), service_type, instance_name, host_name,
                                                   address, port, &length)) {
    return -1;
  }
  const tessarin_gb_runtime_socket s = create_udp_socket();
  if (s == TESSARIN_GB_RUNTIME_INVALID_SOCKET) {
    return -1;
  }
  // The announcement goes out with a multicast TTL of 255, through the interface that holds the
  // announced address.
  platform::socket_set_multicast_ttl(s, 255);
  platform::socket_set_multicast_interface(s, address);
  const long long sent = platform::socket_send_to_ipv4(s, message, length, mdns_group, mdns_port);
  close_udp_socket(s);
  // A partial send counts as failure.
  return sent == static_cast<long long>(length) ? 0 : -1;
}

int tessarin_gb_runtime_mdns_advertise_once(std::uint16_t port) {
  return tessarin_gb_runtime_mdns_advertise_named_once(TESSARIN_GB_RUNTIME_MDNS_SERVICE_TYPE,
                                                       TESSARIN_GB_RUNTIME_MDNS_INSTANCE_NAME,
                                                       TESSARIN_GB_RUNTIME_MDNS_HOST_NAME, port);
}

int tessarin_gb_runtime_mdns_discover_named(const char *service_type, char *host, std::size_t host_size,
                                            std::uint32_t *port, std::uint32_t timeout_ms) {
  if (service_type == nullptr || host == nullptr || host_size == 0 || port == nullptr) {
    return -1;
  }
  // The outputs are cleared first, so every failure leaves an empty host and port 0.
  host[0] = '\0';
  *port = 0;
  const tessarin_gb_runtime_socket s = create_udp_socket();
  if (s == TESSARIN_GB_RUNTIME_INVALID_SOCKET) {
    return -1;
  }
  // Responses arrive at port 5353 on any local address, so the socket must bind there before the
  // query goes out.
  if (!platform::socket_bind_ipv4(s, 0, mdns_port)) {
    close_udp_socket(s);
    return -1;
  }
  std::uint32_t local = 0;
  const bool have_local = local_ipv4(&local);
  // The group is joined on the local interface, or on address 0 when none was found.
  platform::socket_join_multicast_group(s, mdns_group, have_local ? local : 0);

  std::uint8_t query[256];
  std::size_t query_length = 0;
  // The query is sent once. If it can't be built or sent, the socket still listens until the
  // timeout.
  if (tessarin_gb_runtime_mdns_build_query(query, sizeof(query), service_type, &query_length)) {
    if (have_local) {
      platform::socket_set_multicast_interface(s, local);
    }
    platform::socket_send_to_ipv4(s, query, query_length, mdns_group, mdns_port);
  }

  // Only this host's links are trusted: a datagram whose sender is outside
  // every subnet of its interfaces came through a router, or lies.
  tessarin_gb_runtime_mdns_subnet subnets[max_local_subnets];
  const std::size_t subnet_count = tessarin_gb_runtime_mdns_local_subnets(subnets, max_local_subnets);

  const std::uint64_t start = tessarin_gb_runtime_now_us();
  std::uint8_t message[1500];
  for (;;) {
    // The wait is recomputed on each pass: with a timeout of 1000 ms and 300 ms elapsed, the next
    // wait is at most 700000 µs.
    const std::uint64_t elapsed_ms = (tessarin_gb_runtime_now_us() - start) / 1000u;
    if (elapsed_ms >= timeout_ms) {
      break;
    }
    const std::uint64_t remaining_ms = timeout_ms - elapsed_ms;
    const int ready = platform::socket_wait_readable(s, remaining_ms * 1000u);
    // An interrupted wait is retried, while any other error, like a timeout (0), ends the search.
    if (ready < 0) {
      if (tessarin_gb_runtime_socket_error_interrupted(tessarin_gb_runtime_socket_last_error())) {
        continue;
      }
      break;
    }
    if (ready == 0) {
      break;
    }
    std::uint32_t sender = 0;
    std::uint16_t sender_port = 0;
    const long long received = platform::socket_receive_from_ipv4(s, message, sizeof(message), &sender, &sender_port);
    // Datagrams shorter than a header or sent from outside every local subnet are skipped, and
    // listening goes on.
    if (received < 12 || !tessarin_gb_runtime_mdns_sender_on_link(sender, sender_port, subnets, subnet_count)) {
      continue;
    }
    // The first datagram that yields an answer ends the search.
    if (tessarin_gb_runtime_mdns_parse_response(message, static_cast<std::size_t>(received), service_type, host,
                                                host_size, port)) {
      close_udp_socket(s);
      return 0;
    }
  }
  close_udp_socket(s);
  return -1;
}

int tessarin_gb_runtime_mdns_discover(char *host, std::size_t host_size, std::uint32_t *port,
                                      std::uint32_t timeout_ms) {
  return tessarin_gb_runtime_mdns_discover_named(TESSARIN_GB_RUNTIME_MDNS_SERVICE_TYPE, host, host_size, port,
                                                 timeout_ms);
}
