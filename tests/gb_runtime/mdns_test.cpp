/*
 * Tests the mDNS message code and the discovery built on it, in two layers. The first layer uses
 * message_builder to build DNS messages byte by byte. It feeds them to the build, parse and
 * name-decode functions and checks both the verdict and that no output is written past its given
 * size. The response checks go through parse(), which wraps the host output in a sentinel-guarded
 * buffer. The second layer, the MdnsNetwork fixture, runs the gb_runtime_probe program inside
 * network namespaces against a dnspython peer script. That peer must signal readiness through a
 * file before the probe starts, and the test then compares the text both sides print.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gb_runtime/mdns.h"
#include "platform/process.h"
#include "tests/gb_runtime/netns.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<std::uint8_t>;

// A hand-made DNS message: the tests write exactly the bytes they mean.
struct message_builder {
  // The encoded message so far; every helper appends to it and returns the builder, so chained
  // calls write the message in wire order.
  bytes data;

  // Only the low 8 bits survive the cast, so callers pass values already in range.
  message_builder &u8(unsigned value) {
    data.push_back(static_cast<std::uint8_t>(value));
    return *this;
  }
  // Big-endian, as DNS requires: u16(0x1234) appends 0x12 then 0x34.
  message_builder &u16(unsigned value) { return u8(value >> 8).u8(value & 0xFF); }
  // Two big-endian halves, so u32(120) appends 0, 0, 0, 120, the TTL bytes the layout test
  // expects.
  message_builder &u32(std::uint32_t value) { return u16(value >> 16).u16(value & 0xFFFF); }
  // Twelve-byte DNS header: ID 0, flags, then the four counts in section order. The default flags
  // 0x8400 set the response and authoritative bits, so the refused-response rows can vary this one
  // field alone.
  message_builder &header(unsigned questions, unsigned answers, unsigned authority = 0, unsigned additional = 0,
                          unsigned flags = 0x8400) {
    return u16(0).u16(flags).u16(questions).u16(answers).u16(authority).u16(additional);
  }
  // Uncompressed labels and the zero byte; `pointer` >= 0 ends with a
  // compression pointer instead.
  message_builder &name(const std::string &dotted, int pointer = -1) {
    // Walks the dotted text label by label: "gb_runtime.local" becomes 10, the ten characters, 5,
    // "local" and the zero byte, 18 bytes in all. An empty string writes no label, and a trailing
    // dot ends the loop without adding an empty label.
    std::size_t start = 0;
    while (start < dotted.size()) {
      std::size_t dot = dotted.find('.', start);
      if (dot == std::string::npos) {
        dot = dotted.size();
      }
      u8(static_cast<unsigned>(dot - start));
      data.insert(data.end(), dotted.begin() + static_cast<long>(start), dotted.begin() + static_cast<long>(dot));
      start = dot + 1;
    }
    // A pointer is the two top bits plus a 14-bit offset, so name("host", 11) ends with 0xC0 0x0B
    // and has no zero byte of its own.
    return pointer >= 0 ? u16(0xC000u | static_cast<unsigned>(pointer)) : u8(0);
  }
  // One label holding exactly `text`, dots and all, then the zero byte.
  message_builder &single_label(const std::string &text) {
    // The length byte counts the dots too, so a decoder sees one label with dots inside it, not
    // several labels.
    u8(static_cast<unsigned>(text.size()));
    data.insert(data.end(), text.begin(), text.end());
    return u8(0);
  }
  // The 10 fixed bytes after an owner name: type, class, TTL and RDLENGTH. The caller must then
  // append exactly rdlength bytes, unless the record is meant to be malformed.
  message_builder &record_header(unsigned type, unsigned rdlength, unsigned record_class = 1, std::uint32_t ttl = 120) {
    return u16(type).u16(record_class).u32(ttl).u16(rdlength);
  }
  message_builder &srv(unsigned port, const std::string &target = "gb_runtime.local", unsigned record_class = 1,
                       std::uint32_t ttl = 120) {
    // Size of the target as name() encodes it: the text length plus a first length byte and the
    // zero byte. "gb_runtime.local" (16 characters) therefore takes 18, and the root "" is the
    // zero byte alone.
    const unsigned target_length = target.empty() ? 1u : static_cast<unsigned>(target.size() + 2);
    // SRV RDATA is priority and weight (both 0 here), the port, then the target, so RDLENGTH is 6
    // plus the target size.
    return record_header(33, 6 + target_length, record_class, ttl).u16(0).u16(0).u16(port).name(target);
  }
  message_builder &a(unsigned a0, unsigned a1, unsigned a2, unsigned a3, unsigned record_class = 1,
                     std::uint32_t ttl = 120) {
    // The octets go out in the order given, which is network order.
    return record_header(1, 4, record_class, ttl).u8(a0).u8(a1).u8(a2).u8(a3);
  }
};

// found is the parser's verdict; host is empty when the output buffer was left untouched.
struct parse_result {
  bool found;
  std::string host;
  std::uint32_t port;
};

parse_result parse(const bytes &message, std::size_t host_size = 22) {
  // An exact-size heap copy, so that AddressSanitizer sees any read past it.
  bytes exact(message);
  // One byte more than host_size, all 'q'. The last byte is a sentinel that must survive, and an
  // unchanged first byte means nothing was written.
  std::vector<char> host(host_size + 1, 'q');
  std::uint32_t port = 0;
  const bool found = tessarin_gb_runtime_mdns_parse_response(exact.data(), exact.size(), "_gb_runtime._tcp.local",
                                                             host.data(), host_size, &port);
  EXPECT_EQ(host[host_size], 'q') << "wrote past the host output";
  // Terminates the buffer so the string copy below stops even when the parser wrote no terminator.
  host[host_size] = '\0';
  // A host that still starts with 'q' counts as unwritten; the refused-response test relies on
  // this to prove the output was left alone.
  return {found, host_size > 0 && host[0] != 'q' ? std::string(host.data()) : std::string(), port};
}

bytes announcement(std::uint16_t port = 8765, std::uint32_t address = 0xC0A80114u) {
  bytes buffer(512);
  std::size_t length = 0;
  EXPECT_TRUE(tessarin_gb_runtime_mdns_build_announcement(
      buffer.data(), buffer.size(), TESSARIN_GB_RUNTIME_MDNS_SERVICE_TYPE, TESSARIN_GB_RUNTIME_MDNS_INSTANCE_NAME,
      TESSARIN_GB_RUNTIME_MDNS_HOST_NAME, address, port, &length));
  // Trims the 512-byte scratch buffer to the bytes written, so size checks and cuts see the exact
  // message.
  buffer.resize(length);
  return buffer;
}

TEST(MdnsMessages, AnnouncementLayout) {
  const bytes message = announcement();
  // The header plus the PTR record (24 + 10 + 35), the SRV record (35 + 10 + 24) and the A record
  // (18 + 10 + 4): 12 + 69 + 69 + 32 = 182.
  ASSERT_EQ(message.size(), 182u);
  const bytes header(message.begin(), message.begin() + 12);
  // ID 0, flags 0x8400, no questions, three answers.
  EXPECT_EQ(header, (bytes{0, 0, 0x84, 0, 0, 0, 0, 3, 0, 0, 0, 0}));
  // PTR: owner (24 bytes) + 10, RDLENGTH 35 for the instance name.
  EXPECT_EQ(message[12], 11);
  EXPECT_EQ(std::string(message.begin() + 13, message.begin() + 24), "_gb_runtime");
  const bytes ptr_fixed(message.begin() + 36, message.begin() + 46);
  EXPECT_EQ(ptr_fixed, (bytes{0, 12, 0, 1, 0, 0, 0, 120, 0, 35}));
  // SRV: starts at 12 + 69, owner 35 bytes, RDLENGTH 24, port 8765 = 0x223D.
  const std::size_t srv = 12 + 69;
  // Skips the 35-byte SRV owner, then reads the 10 fixed bytes and the first 6 bytes of RDATA:
  // priority 0, weight 0, port.
  const bytes srv_fixed(message.begin() + static_cast<long>(srv + 35), message.begin() + static_cast<long>(srv + 51));
  EXPECT_EQ(srv_fixed, (bytes{0, 33, 0, 1, 0, 0, 0, 120, 0, 24, 0, 0, 0, 0, 0x22, 0x3D}));
  // A: last 32 bytes, the address in network order.
  const bytes a_record(message.end() - 14, message.end());
  EXPECT_EQ(a_record, (bytes{0, 1, 0, 1, 0, 0, 0, 120, 0, 4, 192, 168, 1, 20}));

  // The announcement must also parse as a response, because its SRV target is the owner of its A
  // record.
  const parse_result result = parse(message);
  EXPECT_TRUE(result.found);
  EXPECT_EQ(result.host, "192.168.1.20");
  EXPECT_EQ(result.port, 8765u);

  // The query holds one question for the service type, type 12 (PTR) class 1, and no records. The
  // expected bytes are built separately with message_builder.
  bytes query(256);
  std::size_t length = 0;
  ASSERT_TRUE(tessarin_gb_runtime_mdns_build_query(query.data(), query.size(), "_gb_runtime._tcp.local", &length));
  query.resize(length);
  message_builder expected;
  expected.u16(0).u16(0).u16(1).u16(0).u16(0).u16(0).name("_gb_runtime._tcp.local").u16(12).u16(1);
  EXPECT_EQ(query, expected.data);
  // Flags 0 mark it as a query and it has no SRV or A record, so hearing our own query cannot
  // complete a discovery.
  EXPECT_FALSE(parse(query).found) << "our own looped-back query yields nothing";
}

// A 63-character label encodes but 64 does not, since a DNS label length is at most 63. An empty
// label at the start or in the middle fails, while a trailing dot and the empty name are accepted.
TEST(MdnsMessages, NamesThatDoNotEncode) {
  const std::string label63(63, 'x');
  const std::string label64(64, 'x');
  struct row {
    std::string instance;
    bool encodes;
  };
  const row rows[] = {
      {label63 + "._gb_runtime._tcp.local", true}, {label64 + "._gb_runtime._tcp.local", false},
      {"GB..Runtime._gb_runtime._tcp.local", false}, {".GB._gb_runtime._tcp.local", false},
      {"GB._gb_runtime._tcp.local.", true},        {"", true},
      // Three long names pass the 512 bytes of the announcement.
      {label63 + "." + label63 + "." + label63 + "." + label63, false},
  };
  for (const row &r : rows) {
    bytes buffer(512);
    std::size_t length = 0;
    EXPECT_EQ(tessarin_gb_runtime_mdns_build_announcement(buffer.data(), buffer.size(), "_gb_runtime._tcp.local",
                                                          r.instance.c_str(), "gb_runtime.local", 0x0A000001u, 1,
                                                          &length),
              r.encodes)
        << r.instance;
  }
  // 30 bytes cannot hold the query, which needs 12 + 24 + 4 = 40.
  bytes small(30);
  std::size_t length = 0;
  EXPECT_FALSE(tessarin_gb_runtime_mdns_build_query(small.data(), small.size(), "_gb_runtime._tcp.local", &length));
}

TEST(MdnsMessages, DecodeNameLimits) {
  // Room for a 255-character dotted name and its terminator, the limit tested below.
  char name[256];
  // Plain name, then one that continues through a pointer.
  message_builder m;
  m.name("gb_runtime.local");  // offset 0, 18 bytes
  m.name("host", 11);           // "host" + pointer to "local"
  // Each call reads position and advances it; after the first name it is 18, where the second name
  // starts.
  std::size_t position = 0;
  ASSERT_TRUE(tessarin_gb_runtime_mdns_decode_name(m.data.data(), m.data.size(), &position, name));
  EXPECT_STREQ(name, "gb_runtime.local");
  EXPECT_EQ(position, 18u);
  ASSERT_TRUE(tessarin_gb_runtime_mdns_decode_name(m.data.data(), m.data.size(), &position, name));
  EXPECT_STREQ(name, "host.local");
  EXPECT_EQ(position, m.data.size()) << "the position ends after the first pointer";

  // 17 pointers in a chain are followed; 18 are not.
  for (const int pointers : {17, 18}) {
    message_builder chain;
    chain.name("end");  // 5 bytes at offset 0
    for (int i = 0; i < pointers; ++i) {
      // The first pointer goes to "end" at offset 0, and each later pointer, at offset 5 + 2i,
      // points back to the one before it. Starting at the last pointer therefore walks the whole
      // chain.
      chain.u16(0xC000u | static_cast<unsigned>(i == 0 ? 0 : 5 + 2 * (i - 1)));
    }
    position = chain.data.size() - 2;
    // A chain of 17 jumps is followed; 18 is refused.
    EXPECT_EQ(tessarin_gb_runtime_mdns_decode_name(chain.data.data(), chain.data.size(), &position, name),
              pointers == 17)
        << pointers;
  }

  // 255 characters decode, 256 do not.
  for (const std::size_t total : {std::size_t{255}, std::size_t{256}}) {
    message_builder long_name;
    // Four labels of 50 and one that brings the text to `total`.
    std::string dotted;
    for (int i = 0; i < 4; ++i) {
      dotted += std::string(50, 'a') + ".";
    }
    // The four labels of 50 plus their dots make 204 characters, so the last label has 51 or 52
    // 'b's, within the 63 limit; only the total length decides the result.
    dotted += std::string(total - dotted.size(), 'b');
    ASSERT_EQ(dotted.size(), total);
    long_name.name(dotted);
    position = 0;
    // The dotted text, without its terminator, may be at most 255 characters.
    EXPECT_EQ(tessarin_gb_runtime_mdns_decode_name(long_name.data.data(), long_name.data.size(), &position, name),
              total == 255);
  }

  struct bad {
    const char *what;
    bytes data;
    std::size_t position;
  };
  // Top bits 01 and 10 are label types that are neither a plain length nor a pointer. The self
  // pointer must return false rather than loop. A start position equal to the size, and an empty
  // message, leave nothing to read.
  const bad bads[] = {
      {"label type 01", {0x41, 'a', 0}, 0},
      {"label type 10", {0x80, 0}, 0},
      {"label past the end", {5, 'a', 'b'}, 0},
      {"no terminator", {1, 'a'}, 0},
      {"pointer past the end", {0xC0, 0x05, 0}, 0},
      {"pointer cut short", {0xC0}, 0},
      {"self pointer", {0xC0, 0x00}, 0},
      {"start at the end", {0}, 1},
      {"empty message", {}, 0},
  };
  for (const bad &b : bads) {
    // Copied to an exact-size buffer, as in parse(), so any read past the end lands outside the
    // allocation.
    bytes exact(b.data);
    position = b.position;
    EXPECT_FALSE(tessarin_gb_runtime_mdns_decode_name(exact.data(), exact.size(), &position, name)) << b.what;
  }
}

// A well-formed response: instance SRV (port 4000, target gb_runtime.local)
// and the target's A record (10.0.0.7), with the given header flags.
bytes genuine(unsigned flags = 0x8400) {
  // No question and two answers. The SRV target and the A owner are both gb_runtime.local, which
  // ties the address to the port.
  return message_builder{}.header(0, 2, 0, 0, flags).name("GB Runtime._gb_runtime._tcp.local").srv(4000)
      .name("gb_runtime.local").a(10, 0, 0, 7).data;
}

TEST(MdnsMessages, ResponsesThatComplete) {
  // The question name begins right after the 12-byte header. Offset 12 + 17 lands on its "local"
  // label, since 1 + 11 + 1 + 4 = 17.
  const unsigned type_offset = 12;
  struct row {
    const char *what;
    bytes message;
    std::size_t host_size;
    const char *host;
    std::uint32_t port;
  };
  const row rows[] = {
      {"SRV and its target's A", genuine(), 22, "10.0.0.7", 4000},
      {"a response that is not authoritative", genuine(0x8000), 22, "10.0.0.7", 4000},
      {"letter case of owner and target differs",
       message_builder{}.header(0, 2).name("GB Runtime._GB_RUNTIME._TCP.LOCAL").srv(4000, "gb_runtime.local")
           .name("GB_Runtime.LOCAL").a(10, 0, 0, 7).data,
       22, "10.0.0.7", 4000},
      {"A before SRV, in the additional section",
       message_builder{}.header(0, 1, 0, 1).name("gb_runtime.local").a(192, 168, 100, 200)
           .name("GB._gb_runtime._tcp.local").srv(5).data,
       22, "192.168.100.200", 5},
      {"compressed owner, target and A owner",
       message_builder{}.header(1, 2).name("_gb_runtime._tcp.local").u16(12).u16(1)
           .name("GB", static_cast<int>(type_offset)).record_header(33, 6 + 4).u16(0).u16(0).u16(7)
           .name("h", static_cast<int>(type_offset + 17))
           .name("h", static_cast<int>(type_offset + 17)).a(10, 1, 2, 3).data,
       22, "10.1.2.3", 7},
      {"cache-flush bit on the class",
       message_builder{}.header(0, 2).name("GB._gb_runtime._tcp.local").srv(9, "gb_runtime.local", 0x8001)
           .name("gb_runtime.local").a(10, 0, 0, 9, 0x8001).data,
       22, "10.0.0.9", 9},
      {"the SRV whose target has an A wins",
       message_builder{}.header(0, 3).name("A._gb_runtime._tcp.local").srv(1, "a.local")
           .name("B._gb_runtime._tcp.local").srv(2, "b.local").name("b.local").a(10, 0, 0, 2).data,
       22, "10.0.0.2", 2},
      {"an A of another name beside the target's",
       message_builder{}.header(0, 3).name("GB._gb_runtime._tcp.local").srv(3).name("other.local").a(203, 0, 113, 66)
           .name("gb_runtime.local").a(10, 0, 0, 3).data,
       22, "10.0.0.3", 3},
      {"exact fit of the host text", genuine(), 9, "10.0.0.7", 4000},
      {"loopback and link-local addresses are usable",
       message_builder{}.header(0, 2).name("GB._gb_runtime._tcp.local").srv(4).name("gb_runtime.local")
           .a(169, 254, 1, 2).data,
       22, "169.254.1.2", 4},
  };
  // All three outputs must match; parse() has already checked the sentinel.
  for (const row &r : rows) {
    const parse_result result = parse(r.message, r.host_size);
    EXPECT_TRUE(result.found) << r.what;
    EXPECT_EQ(result.host, r.host) << r.what;
    EXPECT_EQ(result.port, r.port) << r.what;
  }
}

// Everything a broken or hostile peer may send that is not a usable answer.
// None of them completes a discovery, and none writes the outputs.
TEST(MdnsMessages, ResponsesThatAreRefused) {
  // The genuine layout with only the A address varied.
  auto with_address = [](unsigned a0, unsigned a1, unsigned a2, unsigned a3) {
    return message_builder{}.header(0, 2).name("GB._gb_runtime._tcp.local").srv(4000).name("gb_runtime.local")
        .a(a0, a1, a2, a3).data;
  };
  // The genuine layout with only the SRV owner varied; the owner must be exactly one label
  // followed by the service type.
  auto with_owner = [](const std::string &owner) {
    return message_builder{}.header(0, 2).name(owner).srv(4000).name("gb_runtime.local").a(10, 0, 0, 7).data;
  };
  struct row {
    const char *what;
    bytes message;
    std::size_t host_size;
  };
  // The rows fall into groups: header flags (not a response, opcode other than 0, nonzero error
  // code), owners that are not one label plus the type, A records not owned by the SRV target,
  // unusable ports, addresses and classes, TTL 0 goodbye records, a host output too small for the
  // text, and broken lengths. One cut-short record drops the whole message even after a good pair.
  const row rows[] = {
      {"a query carrying SRV and A", genuine(0x0000), 22},
      {"a query with the authoritative bit", genuine(0x0400), 22},
      {"opcode 1 (inverse query)", genuine(0x8800), 22},
      {"opcode 5 (update)", genuine(0xA800), 22},
      {"error code 3", genuine(0x8403), 22},
      {"owner equal to the service type", with_owner("_gb_runtime._tcp.local"), 22},
      {"owner ending in the type off a label boundary", with_owner("Xyz_gb_runtime._tcp.local"), 22},
      {"two labels before the type", with_owner("a.b._gb_runtime._tcp.local"), 22},
      {"another service", with_owner("x._other._tcp.local"), 22},
      {"the type under another domain", with_owner("GB._gb_runtime._tcp.example"), 22},
      {"owner that is one label with the dots in it",
       message_builder{}.header(0, 2).single_label("GB._gb_runtime._tcp.local").srv(4000).name("gb_runtime.local")
           .a(10, 0, 0, 7).data,
       22},
      {"A owned by an unrelated name beside a genuine SRV",
       message_builder{}.header(0, 2).name("GB._gb_runtime._tcp.local").srv(4000).name("evil.local")
           .a(203, 0, 113, 66).data,
       22},
      {"A owned by the instance, not the target",
       message_builder{}.header(0, 2).name("GB._gb_runtime._tcp.local").srv(4000).name("GB._gb_runtime._tcp.local")
           .a(10, 0, 0, 7).data,
       22},
      {"SRV without A", message_builder{}.header(0, 1).name("GB._gb_runtime._tcp.local").srv(4000).data, 22},
      {"A without SRV", message_builder{}.header(0, 1).name("gb_runtime.local").a(10, 0, 0, 7).data, 22},
      {"port 0",
       message_builder{}.header(0, 2).name("GB._gb_runtime._tcp.local").srv(0).name("gb_runtime.local").a(10, 0, 0, 7).data,
       22},
      {"root target (no service)",
       message_builder{}.header(0, 2).name("GB._gb_runtime._tcp.local").srv(4000, "").name("").a(10, 0, 0, 7).data, 22},
      {"address 255.255.255.255", with_address(255, 255, 255, 255), 22},
      {"address 0.0.0.0", with_address(0, 0, 0, 0), 22},
      {"address 0.1.2.3", with_address(0, 1, 2, 3), 22},
      {"multicast address 224.0.0.251", with_address(224, 0, 0, 251), 22},
      {"multicast address 239.1.1.1", with_address(239, 1, 1, 1), 22},
      {"reserved address 240.0.0.1", with_address(240, 0, 0, 1), 22},
      {"goodbye: SRV with TTL 0",
       message_builder{}.header(0, 2).name("GB._gb_runtime._tcp.local").srv(4000, "gb_runtime.local", 1, 0)
           .name("gb_runtime.local").a(10, 0, 0, 7).data,
       22},
      {"goodbye: A with TTL 0",
       message_builder{}.header(0, 2).name("GB._gb_runtime._tcp.local").srv(4000).name("gb_runtime.local")
           .a(10, 0, 0, 7, 1, 0).data,
       22},
      {"class CH",
       message_builder{}.header(0, 2).name("GB._gb_runtime._tcp.local").srv(4000, "gb_runtime.local", 3)
           .name("gb_runtime.local").a(10, 0, 0, 7, 3).data,
       22},
      {"host output of 8 bytes cannot take 12 characters",
       message_builder{}.header(0, 2).name("GB._gb_runtime._tcp.local").srv(1).name("gb_runtime.local")
           .a(192, 168, 1, 20).data,
       8},
      {"SRV RDATA of 6 bytes",
       message_builder{}.header(0, 2).name("GB._gb_runtime._tcp.local").record_header(33, 6).u16(0).u16(0).u16(9)
           .name("gb_runtime.local").a(10, 0, 0, 1).data,
       22},
      {"SRV target running past its RDATA",
       message_builder{}.header(0, 2).name("GB._gb_runtime._tcp.local").record_header(33, 6 + 3).u16(0).u16(0).u16(9)
           .name("gb_runtime.local").a(10, 0, 0, 1).data,
       22},
      {"A with 5 bytes",
       message_builder{}.header(0, 2).name("GB._gb_runtime._tcp.local").srv(2).name("gb_runtime.local")
           .record_header(1, 5).u32(0x0A000001).u8(0).data,
       22},
      {"no records", message_builder{}.header(1, 0).name("_gb_runtime._tcp.local").u16(12).u16(1).data, 22},
      {"question cut short", message_builder{}.header(1, 0).name("_gb_runtime._tcp.local").u16(12).data, 22},
      {"compression loop in the first owner",
       message_builder{}.header(0, 2).u16(0xC00C).srv(1).name("gb_runtime.local").a(10, 0, 0, 1).data, 22},
      {"a good pair, then a record cut short (the message is dropped whole)",
       message_builder{}.header(0, 3).name("GB._gb_runtime._tcp.local").srv(3).name("gb_runtime.local")
           .a(10, 0, 0, 3).name("x.local").u16(1).data,
       22},
      {"counts larger than the message",
       message_builder{}.header(0, 65535, 65535, 65535).name("GB._gb_runtime._tcp.local").srv(3)
           .name("gb_runtime.local").a(10, 0, 0, 3).data,
       22},
  };
  // Besides found being false, host and port must keep their starting values: parse() reports an
  // untouched host as empty and starts the port at 0.
  for (const row &r : rows) {
    const parse_result result = parse(r.message, r.host_size);
    EXPECT_FALSE(result.found) << r.what;
    EXPECT_EQ(result.host, "") << r.what << ": the host output was written";
    EXPECT_EQ(result.port, 0u) << r.what << ": the port output was written";
  }
}

TEST(MdnsMessages, SendersOnThisHostsLinksOnly) {
  // Packs the octets first-highest, the order used by the subnet table and by sender_on_link.
  constexpr auto ip = [](unsigned a, unsigned b, unsigned c, unsigned d) -> std::uint32_t {
    return (a << 24) | (b << 16) | (c << 8) | d;
  };
  // Each entry is an address and a mask, and a sender matches an entry whose masked bits it
  // shares. A mask of 0 matches no sender rather than every sender.
  const tessarin_gb_runtime_mdns_subnet subnets[] = {
      {ip(10, 77, 0, 1), 0xFFFFFF00u},  // 10.77.0.1/24
      {ip(127, 0, 0, 1), 0xFF000000u},  // the loopback
      {ip(192, 168, 5, 9), 0},          // a prefix of 0 says nothing
  };
  struct row {
    const char *what;
    std::uint32_t address;
    std::uint16_t port;
    bool trusted;
  };
  // Being on a link is not enough: the sender must also use source port 5353. A neighbour or the
  // loopback on any other port, including 0, is refused.
  const row rows[] = {
      {"a neighbour on the subnet", ip(10, 77, 0, 9), 5353, true},
      {"this host's own address", ip(10, 77, 0, 1), 5353, true},
      {"the subnet's last address", ip(10, 77, 0, 255), 5353, true},
      {"the loopback", ip(127, 0, 0, 1), 5353, true},
      {"another subnet", ip(10, 77, 1, 9), 5353, false},
      {"a host beyond a router", ip(203, 0, 113, 66), 5353, false},
      {"a neighbour, from an ephemeral port", ip(10, 77, 0, 9), 40000, false},
      {"the loopback, from an ephemeral port", ip(127, 0, 0, 1), 51234, false},
      {"port 0", ip(10, 77, 0, 9), 0, false},
      {"no subnet matches everything", ip(192, 168, 5, 10), 5353, false},
  };
  for (const row &r : rows) {
    EXPECT_EQ(tessarin_gb_runtime_mdns_sender_on_link(r.address, r.port, subnets, 3), r.trusted) << r.what;
  }
  // A count of 0, or a null table, accepts no sender.
  EXPECT_FALSE(tessarin_gb_runtime_mdns_sender_on_link(ip(10, 77, 0, 9), 5353, subnets, 0)) << "no subnets known";
  EXPECT_FALSE(tessarin_gb_runtime_mdns_sender_on_link(ip(10, 77, 0, 9), 5353, nullptr, 3));
}

TEST(MdnsMessages, EveryCutOfAResponseStaysInside) {
  const bytes message = announcement(1234, 0x0A000002u);
  // Cuts the 182-byte announcement at every length from 0 to 181. Each prefix gets an exact-size
  // copy in parse(), and no prefix may be accepted.
  for (std::size_t cut = 0; cut < message.size(); ++cut) {
    const bytes prefix(message.begin(), message.begin() + static_cast<long>(cut));
    EXPECT_FALSE(parse(prefix).found) << cut;
  }
  // The whole message still parses, so the refusals above come from the cuts alone.
  EXPECT_TRUE(parse(message).found);
}

TEST(MdnsDiscover, ArgumentErrorsOpenNothing) {
  char host[22] = "q";
  std::uint32_t port = 5;
  // A null host, zero host size, null port or null name returns -1, and the outputs keep their
  // values.
  EXPECT_EQ(tessarin_gb_runtime_mdns_discover(nullptr, 22, &port, 10), -1);
  EXPECT_EQ(tessarin_gb_runtime_mdns_discover(host, 0, &port, 10), -1);
  EXPECT_EQ(tessarin_gb_runtime_mdns_discover(host, sizeof(host), nullptr, 10), -1);
  EXPECT_EQ(tessarin_gb_runtime_mdns_discover_named(nullptr, host, sizeof(host), &port, 10), -1);
  EXPECT_STREQ(host, "q");
  EXPECT_EQ(port, 5u);
}

// The network half: the probe runs inside a namespace of its own, against a
// dnspython peer inside it (over its veth link 10.77.0.1/24 or its
// loopback) or inside a second namespace linked to it.
class MdnsNetwork : public testing::Test {
 protected:
  void SetUp() override {
    // Skips rather than fails when the peer cannot run: python3 missing at its fixed path,
    // dnspython not installed, or namespaces unavailable.
    if (!fs::exists(python_)) {
      GTEST_SKIP() << python_ << " is not installed";
    }
    if (run_program(python_, {"-c", "import dns.message"}).exit_code != 0) {
      GTEST_SKIP() << "dnspython is not installed for " << python_;
    }
    if (!ns_.unavailable().empty()) {
      GTEST_SKIP() << ns_.unavailable();
    }
  }

  void add_link() {
    std::string error;
    ASSERT_TRUE(ns_.add_link("gbrt", "10.77.0.1/24", &error)) << error;
  }

  // Starts the peer inside `where` and waits until it listens.
  bool start_peer(const test_netns &where, const std::vector<std::string> &arguments, platform::process_handle *peer) {
    // The peer creates this file once it listens. A stale file from an earlier start is removed
    // first so it cannot pass for readiness.
    const std::string ready = scratch_.path("ready");
    std::error_code ignored;
    fs::remove(ready, ignored);
    // The peer script takes its mode first, then the ready path, then the arguments of that mode.
    std::vector<std::string> peer_arguments{peer_script_, arguments[0], ready};
    peer_arguments.insert(peer_arguments.end(), arguments.begin() + 1, arguments.end());
    // exec_ is a member because argv holds pointers into its strings, which must stay valid until
    // process_spawn returns.
    exec_ = where.exec_arguments(python_, peer_arguments);
    // The ip program goes first, and its path becomes the executable given to process_spawn.
    exec_.insert(exec_.begin(), where.ip_program());
    std::vector<const char *> argv;
    for (const std::string &argument : exec_) {
      argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    out_path_ = scratch_.path("peer_out.txt");
    err_path_ = scratch_.path("peer_err.txt");
    platform::process_redirect redirect;
    redirect.stdout_path = out_path_.c_str();
    redirect.stderr_path = err_path_.c_str();
    if (!platform::process_spawn(exec_[0].c_str(), argv.data(), &redirect, nullptr, peer)) {
      return false;
    }
    // Polls up to 1000 times, 10 ms apart, about 10 seconds in all.
    for (int i = 0; i < 1000 && !fs::exists(ready); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // false when the peer never became ready; callers then print its stderr.
    return fs::exists(ready);
  }
  bool start_peer(const std::vector<std::string> &arguments, platform::process_handle *peer) {
    return start_peer(ns_, arguments, peer);
  }

  std::string finish_peer(platform::process_handle *peer, int *code) {
    platform::process_exit exit;
    *code = platform::process_wait(peer, &exit) && exit.exited ? exit.code : -1;
    // The peer's stdout, followed by its stderr.
    return read_text_file(out_path_) + read_text_file(err_path_);
  }

  program_result run_probe(const std::vector<std::string> &arguments) {
    // Runs the probe inside the namespace through the ip program and returns its output.
    return run_program(ns_.ip_program(), ns_.exec_arguments(test_env::program("gb_runtime_probe"), arguments));
  }

  const std::string python_ = "/usr/bin/python3";
  const std::string peer_script_ = test_env::source_dir() + "/tests/gb_runtime/mdns_peer.py";
  test_netns ns_;
  scratch_dir scratch_;
  std::vector<std::string> exec_;
  std::string out_path_;
  std::string err_path_;
};

TEST_F(MdnsNetwork, AnnouncementDecodedByDnspython) {
  add_link();
  platform::process_handle peer;
  ASSERT_TRUE(start_peer({"receive", "10.77.0.1", "10"}, &peer)) << read_text_file(err_path_);
  const program_result advertise = run_probe({"mdns-advertise", "8765"});
  EXPECT_EQ(advertise.out, "result=0\n") << advertise.err;
  int code = -1;
  const std::string decoded = finish_peer(&peer, &code);
  EXPECT_EQ(code, 0) << decoded;
  // dnspython's text form: the space in the instance name appears as \032 and names end with the
  // root dot. The A record carries the link address 10.77.0.1.
  EXPECT_EQ(decoded,
            "LENGTH 182\n"
            "FLAGS 0x8400 ID 0\n"
            "PTR _gb_runtime._tcp.local. 120 IN GB\\032Runtime._gb_runtime._tcp.local.\n"
            "SRV GB\\032Runtime._gb_runtime._tcp.local. 120 IN 0 0 8765 gb_runtime.local.\n"
            "A gb_runtime.local. 120 IN 10.77.0.1\n");

  // A name that does not encode sends nothing.
  const program_result bad = run_probe({"mdns-advertise", "8765", "GB..Runtime._gb_runtime._tcp.local"});
  // For a name that does not encode, the probe prints result=-1.
  EXPECT_EQ(bad.out, "result=-1\n");
}

TEST_F(MdnsNetwork, DnspythonResponseCompletesDiscovery) {
  add_link();
  platform::process_handle peer;
  ASSERT_TRUE(start_peer({"respond", "10.77.0.1", "10", "10.77.0.9", "4321"}, &peer)) << read_text_file(err_path_);
  const program_result discover = run_probe({"mdns-discover", "5000"});
  EXPECT_EQ(discover.out, "result=0 host=10.77.0.9 port=4321\n") << discover.err;
  int code = -1;
  // The peer prints "answered" once it has replied.
  EXPECT_EQ(finish_peer(&peer, &code), "answered\n");
  EXPECT_EQ(code, 0);
}

// A namespace with the loopback alone: the query and the answer go through
// it, and the answer's sender, 127.0.0.1, is on this host.
TEST_F(MdnsNetwork, ResponderOnTheLoopbackIsFound) {
  platform::process_handle peer;
  ASSERT_TRUE(start_peer({"respond", "127.0.0.1", "10", "10.77.0.9", "4321"}, &peer)) << read_text_file(err_path_);
  const program_result discover = run_probe({"mdns-discover", "5000"});
  EXPECT_EQ(discover.out, "result=0 host=10.77.0.9 port=4321\n") << discover.err;
  int code = -1;
  EXPECT_EQ(finish_peer(&peer, &code), "answered\n");
  EXPECT_EQ(code, 0);
}

TEST_F(MdnsNetwork, ResponseThatDoesNotFitTimesOut) {
  // An address of 15 characters into an 8-byte host output: ignored, so the
  // discovery runs out of time even though the peer answered.
  add_link();
  platform::process_handle peer;
  ASSERT_TRUE(start_peer({"respond", "10.77.0.1", "10", "192.168.100.200", "4321"}, &peer));
  const program_result discover = run_probe({"mdns-discover", "1500", "8"});
  // On failure the probe prints the untouched outputs: an empty host and port 0.
  EXPECT_EQ(discover.out, "result=-1 host= port=0\n") << discover.err;
  int code = -1;
  EXPECT_EQ(finish_peer(&peer, &code), "answered\n");
}

// The probe's namespace (10.77.0.1/24) linked to a second one where the
// responder runs; each row gives the responder's addresses and how it
// answers. The genuine answer is found only from a sender on the probe's
// own subnets, from port 5353; the rest time out although the answer
// arrived.
TEST_F(MdnsNetwork, OnlySendersOnTheLinkAreBelieved) {
  struct row {
    const char *what;
    std::vector<std::string> peer_addresses;  // the first one answers
    std::vector<std::string> probe_extra;     // more addresses on the probe's side
    std::vector<std::string> answer_options;  // --from / --to
    bool found;
  };
  const std::vector<row> rows = {
      {"a neighbour on the subnet, to the group", {"10.77.0.2/24"}, {}, {}, true},
      {"a neighbour on the subnet, by unicast", {"10.77.0.2/24"}, {}, {"--to", "10.77.0.1"}, true},
      {"a neighbour from an ephemeral port", {"10.77.0.2/24"}, {}, {"--from", "10.77.0.2:0"}, false},
      {"a neighbour by unicast from an ephemeral port",
       {"10.77.0.2/24"}, {}, {"--from", "10.77.0.2:0", "--to", "10.77.0.1"}, false},
      {"a sender outside every subnet here, to the group", {"10.99.0.2/24", "10.77.0.2/24"}, {},
       {"--from", "10.99.0.2:5353"}, false},
      {"a sender outside every subnet here, by unicast (as from beyond a router)",
       {"10.99.0.2/24", "10.77.0.2/24"}, {}, {"--from", "10.99.0.2:5353", "--to", "10.77.0.1"}, false},
      {"the same sender once the probe's host has that subnet too", {"10.99.0.2/24", "10.77.0.2/24"},
       {"10.99.0.1/24"}, {"--from", "10.99.0.2:5353"}, true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    // A fresh pair of namespaces for each row, so addresses added for one row do not carry into
    // the next.
    test_netns probe_side;
    test_netns peer_side;
    ASSERT_EQ(probe_side.unavailable(), "");
    ASSERT_EQ(peer_side.unavailable(), "");
    std::string error;
    // The two ends of the link are gbln0 on the probe's side and gbln1 on the peer's side, the
    // device names used below.
    ASSERT_TRUE(probe_side.link_to(peer_side, "gbln", "10.77.0.1/24", "", &error)) << error;
    for (const std::string &address : r.peer_addresses) {
      ASSERT_TRUE(peer_side.ip({"addr", "add", address, "dev", "gbln1"}, &error)) << error;
    }
    for (const std::string &address : r.probe_extra) {
      ASSERT_TRUE(probe_side.ip({"addr", "add", address, "dev", "gbln0"}, &error)) << error;
    }
    // The kernel must hand the probe even an answer from outside its
    // subnets, so that refusing it is the probe's doing: a route back to
    // the responder's subnet passes the reverse-path check.
    ASSERT_TRUE(probe_side.ip({"route", "replace", "10.99.0.0/24", "dev", "gbln0"}, &error)) << error;
    const std::string peer_address = r.peer_addresses.front().substr(0, r.peer_addresses.front().find('/'));
    std::vector<std::string> peer_arguments{"respond", peer_address, "10", "10.77.0.9", "4321"};
    peer_arguments.insert(peer_arguments.end(), r.answer_options.begin(), r.answer_options.end());
    platform::process_handle peer;
    ASSERT_TRUE(start_peer(peer_side, peer_arguments, &peer)) << read_text_file(err_path_);
    const program_result discover = run_program(
        probe_side.ip_program(),
        probe_side.exec_arguments(test_env::program("gb_runtime_probe"), {"mdns-discover", r.found ? "5000" : "1500"}));
    EXPECT_EQ(discover.out, r.found ? "result=0 host=10.77.0.9 port=4321\n" : "result=-1 host= port=0\n")
        << discover.err;
    int code = -1;
    // Even for refused rows the peer must have answered, so a failure shows the probe's refusal
    // and not a lost query.
    EXPECT_EQ(finish_peer(&peer, &code), "answered\n") << "the responder never saw the query";
  }
}

}  // namespace
