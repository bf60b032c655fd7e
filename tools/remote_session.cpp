// tessarin_remote_session: hosts one remote N64 session from the command
// line. It starts the runtime with the remote media channel, the
// controller-state file and the stop-request file, sends two Transfer Pak
// saves over a pipe, keeps the controller state fresh for the given time,
// then asks the runtime to stop and reports how it ended. Read the channel
// meanwhile with tessarin_remote_media_probe.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/process.h"
#include "tools/remote_client.h"

namespace {

constexpr const char *usage_text =
    " --root DIR --rom FILE [--seconds N | --frames N] [--state BITS]\n"
    "          [--frontend FILE] [--core FILE] [--video FILE] [--audio FILE|dummy]\n"
    "          [--input FILE] [--rsp FILE] [--data-dir DIR]\n"
    "          [--cart1 FILE --save1 FILE] [--cart2 FILE --save2 FILE]\n"
    "\n"
    "Starts tessarin_n64_runtime_frontend for a remote session in DIR (created):\n"
    "the media channel DIR/media.ipc, the controller state DIR/controller.state,\n"
    "the stop request DIR/stop.request, the runtime's output DIR/runtime.out and\n"
    "DIR/runtime.err. Defaults: the runtime and the stand-in core, input and\n"
    "audio libraries beside this program, Debian's rice video and HLE RSP (on\n"
    "Windows the product's own core and the plugins as mupen64plus.dll,\n"
    "mupen64plus-video-rice.dll and mupen64plus-rsp-hle.dll by the standard\n"
    "search), two blank carts. The controller state BITS (input i of the key-map order is\n"
    "bit i) is rewritten every 16 ms for N seconds (default 10); then the stop\n"
    "request is written. With --frames N the runtime instead runs N frames,\n"
    "takes its screenshot and ends itself. Exit status: the runtime's, or 1 for\n"
    "a usage error,\n"
    "2 when the session could not start, 3 when the runtime had to be ended.\n";

}  // namespace

int main(int argc, char **argv) {
  remote_client_setup setup = remote_client_default_setup();
  unsigned long seconds = 10;
  unsigned long state = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fprintf(stdout, "Usage: %s%s", argv[0], usage_text);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "Usage: %s%s", argv[0], usage_text);
      return 1;
    }
    const char *value = argv[++i];
    std::string *field = remote_client_setup_field(setup, arg);
    char *end = nullptr;
    if (field != nullptr) {
      *field = value;
    } else if (arg == "--seconds") {
      seconds = std::strtoul(value, &end, 10);
    } else if (arg == "--frames") {
      // 0 would mean no frame limit: a run without end, never what was asked.
      // 64 bits on every system: Windows' unsigned long is 32 bits and
      // would clamp a count past 2^32 - 1 to a valid-looking one.
      const unsigned long long frames = std::strtoull(value, &end, 10);
      if (value[0] < '1' || value[0] > '9' || frames > 0xFFFFFFFFull) {
        end = nullptr;
      }
      setup.frame_limit = static_cast<std::uint32_t>(frames);
      seconds = 24 * 3600;  // the runtime ends the run itself
    } else if (arg == "--state") {
      state = std::strtoul(value, &end, 0);
    }
    if ((field == nullptr && (end == nullptr || *end != '\0')) || state > 0x3FFFF) {
      std::fprintf(stderr, "Usage: %s%s", argv[0], usage_text);
      return 1;
    }
  }
  if (setup.root.empty() || setup.rom.empty()) {
    std::fprintf(stderr, "Usage: %s%s", argv[0], usage_text);
    return 1;
  }

  remote_client client;
  std::string error;
  if (!remote_client_start(setup, &client, &error)) {
    std::fprintf(stderr, "remote session: %s%s\n", error.c_str(), remote_client_see_output(client).c_str());
    return 2;
  }
  std::fprintf(stdout, "remote session: runtime started, channel %s\n", client.channel.c_str());
  std::fflush(stdout);

  const std::uint64_t end_ms = platform::ticks_ms() + seconds * 1000u;
  platform::process_exit exit;
  bool ended = false;
  while (platform::ticks_ms() < end_ms) {
    remote_client_write_input(client, static_cast<std::uint32_t>(state), remote_client_utc_ms());
    if (platform::process_wait_for(&client.child, 16, &exit)) {
      ended = true;
      client.running = false;
      break;
    }
  }
  bool ended_by_us = false;
  if (!ended) {
    remote_client_request_stop(client);
    if (!remote_client_wait(&client, 15000, &exit, &ended_by_us)) {
      std::fprintf(stderr, "remote session: lost the runtime\n");
      return 3;
    }
  }
  if (ended_by_us) {
    std::fprintf(stderr, "remote session: the runtime ignored the stop request and was ended\n");
    return 3;
  }
  const int code = exit.exited ? exit.code : 128 + exit.signal;
  std::fprintf(stdout, "remote session: runtime exit code %d%s\n", code,
               ended ? " (ended before the stop request)" : "");
  return code;
}
