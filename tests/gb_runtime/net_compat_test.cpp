/*
 * Tests the portable networking layer: local IPv4 selection, the counted start and shutdown of the
 * socket layer, socket error classes and their message buffer, the clock helpers, and TCP over the
 * loopback. Table rows feed synthetic platform::net_adapter lists to select_local_ipv4. Other
 * tests check detection against the system's ip tool or ipconfig, and against the gb_runtime_probe
 * program run in a namespace. Each test that starts the socket layer shuts it down again, because
 * NetInit asserts on entry that the count is back at zero.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gb_runtime/net_compat.h"
#include "platform/socket.h"
#include "tests/gb_runtime/netns.h"
#include "tests/support/run_program.h"
#include "tests/support/test_env.h"

namespace {

// Packs the octets first-highest: ip(192, 168, 1, 20) is 0xC0A80114.
constexpr std::uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d) { return (a << 24) | (b << 16) | (c << 8) | d; }

// Sets the up state, type and IPv4 addresses; the defaults give an up Ethernet adapter.
platform::net_adapter adapter(std::vector<std::uint32_t> addresses, bool up = true,
                              std::uint32_t type = platform::adapter_type_ethernet) {
  platform::net_adapter result;
  result.up = up;
  result.type = type;
  result.ipv4 = std::move(addresses);
  return result;
}

TEST(LocalAddress, PrivateFirstThenFirstPublic) {
  struct row {
    const char *what;
    std::vector<platform::net_adapter> adapters;
    std::size_t size;
    const char *expected;  // null: none found
  };
  const std::vector<row> rows = {
      {"private wins over an earlier public", {adapter({ip(203, 0, 113, 5)}), adapter({ip(192, 168, 1, 20)})}, 22,
       "192.168.1.20"},
      {"link-local only", {adapter({ip(169, 254, 3, 4)})}, 22, nullptr},
      {"172.32 is public", {adapter({ip(172, 32, 0, 1)})}, 22, "172.32.0.1"},
      {"172.16/12 edges", {adapter({ip(172, 15, 0, 1), ip(172, 31, 255, 1)})}, 22, "172.31.255.1"},
      {"10/8", {adapter({ip(8, 8, 8, 8), ip(10, 1, 1, 1)}), adapter({ip(192, 168, 0, 2)})}, 22, "10.1.1.1"},
      {"first public wins", {adapter({ip(8, 8, 8, 8)}), adapter({ip(9, 9, 9, 9)})}, 22, "8.8.8.8"},
      {"down adapter skipped", {adapter({ip(10, 0, 0, 1)}, false), adapter({ip(8, 8, 4, 4)})}, 22, "8.8.4.4"},
      {"loopback type skipped",
       {adapter({ip(10, 0, 0, 1)}, true, platform::adapter_type_loopback), adapter({ip(1, 2, 3, 4)})}, 22, "1.2.3.4"},
      {"tunnel type skipped", {adapter({ip(192, 168, 9, 9)}, true, platform::adapter_type_tunnel)}, 22, nullptr},
      {"loopback, zero and multicast addresses", {adapter({ip(127, 0, 0, 1), ip(0, 1, 2, 3), ip(224, 0, 0, 251),
                                                           ip(240, 0, 0, 1)})}, 22, nullptr},
      {"223 is usable", {adapter({ip(223, 1, 1, 1)})}, 22, "223.1.1.1"},
      {"no adapters", {}, 22, nullptr},
      {"private that does not fit is skipped", {adapter({ip(10, 100, 100, 100), ip(8, 8, 8, 8)})}, 10, "8.8.8.8"},
      {"exact fit", {adapter({ip(10, 0, 0, 1)})}, 9, "10.0.0.1"},
      {"one byte short", {adapter({ip(10, 0, 0, 1)})}, 8, nullptr},
  };
  for (const row &r : rows) {
    char output[32];
    // Pre-filled with 'q' so the byte at output[size] shows whether anything was written past the
    // limit.
    std::memset(output, 'q', sizeof(output));
    const bool found = tessarin_gb_runtime_select_local_ipv4(r.adapters.data(), r.adapters.size(), output, r.size);
    ASSERT_EQ(found, r.expected != nullptr) << r.what;
    // When nothing is found the output must still hold an empty string, not the 'q's.
    EXPECT_STREQ(output, r.expected != nullptr ? r.expected : "") << r.what;
    EXPECT_EQ(output[r.size], 'q') << r.what;
  }
  char output[4] = "abc";
  // A size of 0 fails and leaves the buffer untouched; a null buffer fails too.
  EXPECT_FALSE(tessarin_gb_runtime_detect_local_ipv4(output, 0));
  EXPECT_STREQ(output, "abc");
  EXPECT_FALSE(tessarin_gb_runtime_detect_local_ipv4(nullptr, 22));
}

TEST(LocalAddress, RealAdaptersOfTheHost) {
  char address[22] = "q";
  const bool found = tessarin_gb_runtime_detect_local_ipv4(address, sizeof(address));
  // Detection starts the socket layer itself and must stop it again.
  EXPECT_EQ(tessarin_gb_runtime_net_init_count(), 0) << "detection releases the socket layer";
  if (!found) {
    // A failed detection still sets the output to an empty string.
    EXPECT_STREQ(address, "");
    return;
  }
  std::uint32_t value = 0;
  ASSERT_TRUE(platform::ipv4_from_text(address, &value)) << address;
  // Neither a loopback nor a 169.x address may be chosen on a real host.
  EXPECT_NE(value >> 24, 127u);
  EXPECT_NE(value >> 24, 169u);
  // The address is one the system's own tool lists.
#ifdef _WIN32
  // ipconfig ends an address line with it, or with "(Preferred)".
  const char *system_root = std::getenv("SystemRoot");
  ASSERT_NE(system_root, nullptr);
  const std::string ipconfig = std::string(system_root) + "\\System32\\ipconfig.exe";
  const program_result listing = run_program(ipconfig, {});
  const std::string text = listing.out + "\n";
  const std::string line = std::string(": ") + address;
  // ipconfig puts the address after ": " and ends it with a line break or "(Preferred)". The extra
  // "\n" lets the last line match too.
  EXPECT_TRUE(text.find(line + "\n") != std::string::npos || text.find(line + "(") != std::string::npos) << text;
#else
  const std::string ip_program = find_ip_program();
  // Without an ip program the cross-check is skipped.
  if (!ip_program.empty()) {
    const program_result listing = run_program(ip_program, {"-4", "-o", "addr", "show", "up"});
    EXPECT_NE(listing.out.find(std::string(" ") + address + "/"), std::string::npos) << listing.out;
  }
#endif
}

TEST(LocalAddress, RealAdaptersInANamespace) {
  test_netns ns;
  if (!ns.unavailable().empty()) {
    GTEST_SKIP() << ns.unavailable();
  }
  const std::string probe = test_env::program("gb_runtime_probe");
  const std::string ip = ns.ip_program();
  // Only the loopback: nothing.
  program_result run = run_program(ip, ns.exec_arguments(probe, {"detect-ipv4"}));
  EXPECT_EQ(run.out, "none\n");
  // A public address on the first link, a private one on the second.
  std::string error;
  ASSERT_TRUE(ns.add_link("pub", "203.0.113.5/24", &error)) << error;
  run = run_program(ip, ns.exec_arguments(probe, {"detect-ipv4"}));
  EXPECT_EQ(run.out, "203.0.113.5\n");
  ASSERT_TRUE(ns.add_link("prv", "192.168.1.20/24", &error)) << error;
  run = run_program(ip, ns.exec_arguments(probe, {"detect-ipv4"}));
  // The later private address now wins over the earlier public one.
  EXPECT_EQ(run.out, "192.168.1.20\n");
  // A link that is down no longer counts.
  ASSERT_TRUE(ns.ip({"link", "set", "prv0", "down"}, &error)) << error;
  run = run_program(ip, ns.exec_arguments(probe, {"detect-ipv4"}));
  EXPECT_EQ(run.out, "203.0.113.5\n");
}

TEST(NetInit, CountsStartsAndShutdowns) {
  ASSERT_EQ(tessarin_gb_runtime_net_init_count(), 0);
  // Each net_init returns 0 and raises the count by one.
  ASSERT_EQ(tessarin_gb_runtime_net_init(), 0);
  ASSERT_EQ(tessarin_gb_runtime_net_init(), 0);
  EXPECT_EQ(tessarin_gb_runtime_net_init_count(), 2);
  tessarin_gb_runtime_net_shutdown();
  EXPECT_EQ(tessarin_gb_runtime_net_init_count(), 1);
  // Still started: a socket can be made.
  const tessarin_gb_runtime_socket s = platform::socket_udp_ipv4();
  EXPECT_NE(s, TESSARIN_GB_RUNTIME_INVALID_SOCKET);
  tessarin_gb_runtime_socket_close(s);
  tessarin_gb_runtime_net_shutdown();
  EXPECT_EQ(tessarin_gb_runtime_net_init_count(), 0);
  // A shutdown with the count at 0 leaves it at 0.
  tessarin_gb_runtime_net_shutdown();
  EXPECT_EQ(tessarin_gb_runtime_net_init_count(), 0);
}

TEST(SocketErrors, Classes) {
  struct row {
    int error;
    bool would_block, in_progress, interrupted, connection_lost;
  };
#ifdef _WIN32
  const row rows[] = {
      {10035, true, true, false, false},  {10036, false, true, false, false}, {10022, false, true, false, false},
      {10004, false, false, true, false}, {10053, false, false, false, true}, {10054, false, false, false, true},
      {10058, false, false, false, true}, {10060, false, false, false, false},
  };
#else
  // A code can fall into more than one class: EAGAIN is both would-block and in progress.
  // ETIMEDOUT and EINVAL are in no class, and ECONNABORTED, ECONNRESET and EPIPE all mean the
  // connection was lost.
  const row rows[] = {
      {EAGAIN, true, true, false, false},       {EINPROGRESS, false, true, false, false},
      {EALREADY, false, true, false, false},    {EINTR, false, false, true, false},
      {ECONNABORTED, false, false, false, true}, {ECONNRESET, false, false, false, true},
      {EPIPE, false, false, false, true},       {ETIMEDOUT, false, false, false, false},
      {EINVAL, false, false, false, false},
  };
#endif
  for (const row &r : rows) {
    EXPECT_EQ(tessarin_gb_runtime_socket_error_would_block(r.error), r.would_block) << r.error;
    EXPECT_EQ(tessarin_gb_runtime_socket_error_in_progress(r.error), r.in_progress) << r.error;
    EXPECT_EQ(tessarin_gb_runtime_socket_error_interrupted(r.error), r.interrupted) << r.error;
    EXPECT_EQ(tessarin_gb_runtime_socket_error_connection_lost(r.error), r.connection_lost) << r.error;
  }
  // The text is the number behind a platform prefix, not the system's message.
  const char *text = tessarin_gb_runtime_socket_error_string(10054);
#ifdef _WIN32
  EXPECT_STREQ(text, "WinSock error 10054");
#else
  EXPECT_STREQ(text, "socket error 10054");
#endif
  // Each call returns the same buffer, so the next call overwrites the text; callers must copy it
  // first.
  EXPECT_EQ(tessarin_gb_runtime_socket_error_string(-1), text) << "one shared buffer";
}

TEST(Clock, MonotonicMicrosecondsAndLocalTime) {
#ifdef _WIN32
  // The system's millisecond count moves in timer ticks of up to 16 ms.
  constexpr std::uint64_t tick_us = 16000;
#else
  constexpr std::uint64_t tick_us = 1000;
#endif
  // now_us counts in milliseconds and reports them as microseconds, so the sleep can measure up to
  // one tick short.
  const std::uint64_t before = tessarin_gb_runtime_now_us();
  tessarin_gb_runtime_sleep_ms(50);
  const std::uint64_t after = tessarin_gb_runtime_now_us();
  EXPECT_GE(after - before, 50000u - tick_us);
  // A millisecond count times 1000 is always a multiple of 1000.
  EXPECT_EQ(before % 1000, 0u) << "millisecond ticks in microseconds";
  std::tm local{};
  // 365 days after the epoch starts the following year in UTC. A zone west of UTC puts it back in
  // the epoch's year, so tm_year, counted from 1900, is 70 or 71.
  ASSERT_TRUE(tessarin_gb_runtime_localtime(86400 * 365, &local));
  EXPECT_TRUE(local.tm_year == 70 || local.tm_year == 71);
  // A null output fails.
  EXPECT_FALSE(tessarin_gb_runtime_localtime(0, nullptr));
}

// Listens on 127.0.0.1-reachable 0.0.0.0 at a free port of a small range.
tessarin_gb_runtime_socket listen_somewhere(bool non_blocking, std::uint16_t *port) {
  // Tries ports 47300 to 47399 and keeps the first that listens, so a port held elsewhere only
  // moves the search on.
  for (std::uint16_t candidate = 47300; candidate < 47400; ++candidate) {
    const tessarin_gb_runtime_socket s = tessarin_gb_runtime_tcp_listen_ipv4(candidate, 4, non_blocking);
    if (s != TESSARIN_GB_RUNTIME_INVALID_SOCKET) {
      *port = candidate;
      return s;
    }
  }
  return TESSARIN_GB_RUNTIME_INVALID_SOCKET;
}

TEST(Tcp, ConnectAcceptReadWriteOverLoopback) {
  // Balanced by net_shutdown at the end, which keeps the count at 0 for NetInit.
  ASSERT_EQ(tessarin_gb_runtime_net_init(), 0);
  std::uint16_t port = 0;
  const tessarin_gb_runtime_socket listener = listen_somewhere(true, &port);
  ASSERT_NE(listener, TESSARIN_GB_RUNTIME_INVALID_SOCKET);
  // The same port cannot be listened on twice.
  EXPECT_EQ(tessarin_gb_runtime_tcp_listen_ipv4(port, 4, false), TESSARIN_GB_RUNTIME_INVALID_SOCKET);

  // Non-blocking listener, nobody connecting: accept would block.
  EXPECT_EQ(tessarin_gb_runtime_tcp_accept(listener), TESSARIN_GB_RUNTIME_INVALID_SOCKET);
  // The failed accept is would-block, read through socket_last_error, not a real error.
  EXPECT_TRUE(tessarin_gb_runtime_socket_error_would_block(tessarin_gb_runtime_socket_last_error()));

  const tessarin_gb_runtime_socket client = tessarin_gb_runtime_tcp_connect("127.0.0.1", port);
  ASSERT_NE(client, TESSARIN_GB_RUNTIME_INVALID_SOCKET);
  tessarin_gb_runtime_socket server = TESSARIN_GB_RUNTIME_INVALID_SOCKET;
  // The connection may not be queued at once, so accept is retried up to 500 times, 10 ms apart.
  for (int i = 0; i < 500 && server == TESSARIN_GB_RUNTIME_INVALID_SOCKET; ++i) {
    server = tessarin_gb_runtime_tcp_accept(listener);
    if (server == TESSARIN_GB_RUNTIME_INVALID_SOCKET) {
      tessarin_gb_runtime_sleep_ms(10);
    }
  }
  ASSERT_NE(server, TESSARIN_GB_RUNTIME_INVALID_SOCKET);

  // The accepted socket blocks: a read waits for the late write instead of
  // failing with would-block.
  std::thread late_writer([client] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(tessarin_gb_runtime_socket_write(client, "ping", 4), 4);
  });
  char buffer[16] = {};
  EXPECT_EQ(tessarin_gb_runtime_socket_read(server, buffer, sizeof(buffer)), 4);
  late_writer.join();
  EXPECT_STREQ(buffer, "ping");

  // Orderly close reads as 0; writing to the closed peer fails as lost.
  EXPECT_EQ(tessarin_gb_runtime_socket_close(client), 0);
  // After the client closes, a read on the server returns 0 for end of stream.
  EXPECT_EQ(tessarin_gb_runtime_socket_read(server, buffer, sizeof(buffer)), 0);
  std::intptr_t written = 0;
  // The first writes after the close can still succeed, because TCP learns of the close only from
  // the reset the peer sends back. The loop writes until one fails, at most 100 times, 5 ms apart.
  for (int i = 0; i < 100 && written >= 0; ++i) {
    written = tessarin_gb_runtime_socket_write(server, "data", 4);
    tessarin_gb_runtime_sleep_ms(5);
  }
  EXPECT_EQ(written, -1);
  // The failure must count as connection lost.
  EXPECT_TRUE(tessarin_gb_runtime_socket_error_connection_lost(tessarin_gb_runtime_socket_last_error()))
      << tessarin_gb_runtime_socket_last_error();

  // Returns 0 on success, tried on a live socket before it closes.
  EXPECT_EQ(tessarin_gb_runtime_socket_set_nonblocking(server), 0);
  EXPECT_EQ(tessarin_gb_runtime_socket_close(server), 0);
  EXPECT_EQ(tessarin_gb_runtime_socket_close(listener), 0);
  // Nobody listens any more.
  EXPECT_EQ(tessarin_gb_runtime_tcp_connect("127.0.0.1", port), TESSARIN_GB_RUNTIME_INVALID_SOCKET);
  // A null host fails without connecting.
  EXPECT_EQ(tessarin_gb_runtime_tcp_connect(nullptr, port), TESSARIN_GB_RUNTIME_INVALID_SOCKET);
  tessarin_gb_runtime_net_shutdown();
}

// A child started while this process has sockets open (a GB runtime that
// starts a program while it listens) must not get them: Windows starts
// children with handle inheritance, and an inheritable socket would go along
// and outlive our own close. While such a child runs, our closing the
// listener must refuse new connections, and our closing one end of a
// connection must end it for the other end.
TEST(Tcp, ChildrenGetNoSocketOfOurs) {
  ASSERT_EQ(tessarin_gb_runtime_net_init(), 0);
  std::uint16_t port = 0;
  // A blocking listener; the connect below completes first, so the accept has a connection
  // waiting.
  const tessarin_gb_runtime_socket listener = listen_somewhere(false, &port);
  ASSERT_NE(listener, TESSARIN_GB_RUNTIME_INVALID_SOCKET);
  const tessarin_gb_runtime_socket client = tessarin_gb_runtime_tcp_connect("127.0.0.1", port);
  ASSERT_NE(client, TESSARIN_GB_RUNTIME_INVALID_SOCKET);
  const tessarin_gb_runtime_socket server = tessarin_gb_runtime_tcp_accept(listener);
  ASSERT_NE(server, TESSARIN_GB_RUNTIME_INVALID_SOCKET);
  // A UDP socket too, so the child starts while each kind of socket is open.
  const tessarin_gb_runtime_socket datagram = platform::socket_udp_ipv4();
  ASSERT_NE(datagram, TESSARIN_GB_RUNTIME_INVALID_SOCKET);

  // The child sleeps 4000 ms; any of our sockets it held would stay open that long.
  background_program child(test_env::program("gb_runtime_probe"), {"sleep", "4000"});
  ASSERT_TRUE(child.started());
  // Gives the child time to start before the closes below.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the child is up
  EXPECT_EQ(tessarin_gb_runtime_socket_close(listener), 0);
  EXPECT_EQ(tessarin_gb_runtime_socket_close(server), 0);
  EXPECT_EQ(tessarin_gb_runtime_socket_close(datagram), 0);

  // A connect now must fail; a copy of the listener held by the child would still accept it.
  const tessarin_gb_runtime_socket late = tessarin_gb_runtime_tcp_connect("127.0.0.1", port);
  EXPECT_EQ(late, TESSARIN_GB_RUNTIME_INVALID_SOCKET) << "the listening socket lives on in the child";
  if (late != TESSARIN_GB_RUNTIME_INVALID_SOCKET) {
    tessarin_gb_runtime_socket_close(late);
  }
  // The child sleeps for 4 s; the end of the connection must come well
  // before that.
  ASSERT_EQ(platform::socket_wait_readable(client, 2000000u), 1) << "the accepted socket lives on in the child";
  char byte = 0;
  // A read of 0 is end of stream, proving the server end closed and not merely went quiet.
  EXPECT_EQ(tessarin_gb_runtime_socket_read(client, &byte, 1), 0);
  tessarin_gb_runtime_socket_close(client);
  // Kills the child and waits for it, so it does not outlive the test.
  child.kill();
  child.finish(5000);
  tessarin_gb_runtime_net_shutdown();
}

}  // namespace
