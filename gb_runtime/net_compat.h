// Sockets, time and local-address detection of the GB side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/socket.h"

using tessarin_gb_runtime_socket = platform::socket_handle;
inline constexpr tessarin_gb_runtime_socket TESSARIN_GB_RUNTIME_INVALID_SOCKET = platform::invalid_socket;

// Reference-counted start-up of the socket layer: the first init starts it,
// the shutdown that brings the count back to 0 cleans it up. Init: 0, or -1
// (count unchanged) when it cannot start.
int tessarin_gb_runtime_net_init();
void tessarin_gb_runtime_net_shutdown();
// The current start-up count.
int tessarin_gb_runtime_net_init_count();

// Microseconds of a monotonic clock with millisecond resolution.
std::uint64_t tessarin_gb_runtime_now_us();
void tessarin_gb_runtime_sleep_ms(std::uint32_t milliseconds);
// Local broken-down time of `seconds` since the epoch; false on failure.
bool tessarin_gb_runtime_localtime(std::int64_t seconds, std::tm *out);

int tessarin_gb_runtime_socket_close(tessarin_gb_runtime_socket s);
// 0 on success.
int tessarin_gb_runtime_socket_set_nonblocking(tessarin_gb_runtime_socket s);
// One recv / send of at most 2147483647 bytes: the count, 0 at orderly
// close (read), or -1 (see socket last error).
std::intptr_t tessarin_gb_runtime_socket_read(tessarin_gb_runtime_socket s, void *buffer, std::size_t length);
std::intptr_t tessarin_gb_runtime_socket_write(tessarin_gb_runtime_socket s, const void *buffer, std::size_t length);
// The Winsock error on Windows, errno elsewhere.
int tessarin_gb_runtime_socket_last_error();

bool tessarin_gb_runtime_socket_error_would_block(int error);
bool tessarin_gb_runtime_socket_error_in_progress(int error);
bool tessarin_gb_runtime_socket_error_interrupted(int error);
bool tessarin_gb_runtime_socket_error_connection_lost(int error);
// Text for an error number in a shared static buffer, valid until the next
// call.
const char *tessarin_gb_runtime_socket_error_string(int error);

// The IPv4 address other hosts most likely reach this one at, as text: the
// first private address (10/8, 172.16/12, 192.168/16) of an adapter that
// is up and neither loopback nor tunnel, else the first other usable one.
bool tessarin_gb_runtime_detect_local_ipv4(char *output, std::size_t size);
// The same choice made from a given adapter list.
bool tessarin_gb_runtime_select_local_ipv4(const platform::net_adapter *adapters, std::size_t count, char *output,
                                           std::size_t size);

// Connects (blocking) to the first address of `host` that accepts; the
// caller has started the socket layer. TCP_NODELAY is set.
tessarin_gb_runtime_socket tessarin_gb_runtime_tcp_connect(const char *host, std::uint32_t port);
// A listening socket on 0.0.0.0:port, non-blocking when asked.
tessarin_gb_runtime_socket tessarin_gb_runtime_tcp_listen_ipv4(std::uint16_t port, int backlog, bool non_blocking);
// Accepts one connection; the result is always in blocking mode.
tessarin_gb_runtime_socket tessarin_gb_runtime_tcp_accept(tessarin_gb_runtime_socket listener);
