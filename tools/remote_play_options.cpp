/*
 * Parses the viewer's command line into remote_play_options, starting from
 * remote_client_default_setup. Each argument is tried first as a text field of the setup, then as
 * one of the viewer's own text options, then against a table of numeric options with their ranges;
 * every option except --stats and --help consumes the next argument as its value. Once the loop
 * ends, it requires a ROM, requires each cart to come with its save, and picks a default session
 * root under the temporary folder. It returns 0 on success, 1 with `error` set on a usage error,
 * and 2 for --help.
 */
#include "tools/remote_play_options.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/process.h"

const char *const remote_play_usage_text =
    " --rom FILE [--root DIR] [--headless FRAMES] [--seconds N] [--hold BITS]\n"
    "          [--screenshot-at FRAMES] [--scale N] [--stats] [--latency-log FILE]\n"
    "          [--wav FILE] [--report-ms N]\n"
    "          [--frontend FILE] [--core FILE] [--video FILE] [--audio FILE|dummy]\n"
    "          [--input FILE] [--rsp FILE] [--data-dir DIR]\n"
    "          [--cart1 FILE --save1 FILE] [--cart2 FILE --save2 FILE]\n"
    "          [--channel-timeout-ms N] [--stop-timeout-ms N] [--input-period-ms N]\n"
    "\n"
    "Plays FILE remotely on this machine: starts tessarin_n64_runtime_frontend\n"
    "for a session in DIR (default: a new folder in the temporary folder) with\n"
    "the media channel, the controller-state file and the stop request, sends\n"
    "the two Transfer Pak saves over a pipe (two blank carts when none are\n"
    "given) and shows what the channel carries: the newest frame, the sound\n"
    "and, with F3 or --stats, the producer statistics. Keyboard and game\n"
    "controllers drive N64 controller 1 (F1 shows the keys). F12 asks for a\n"
    "screenshot. Closing the window (or Escape) asks the runtime to stop.\n"
    "  --headless FRAMES      no window and no sound; stop after FRAMES frames\n"
    "  --seconds N            end the session after N seconds, as closing does\n"
    "  --hold BITS            inputs held throughout (bit i: input i of F1's list)\n"
    "  --screenshot-at N      ask for a screenshot once N frames have arrived\n"
    "  --scale N              window scale, 1 to 4 (default 1: 640x480)\n"
    "  --stats                show the statistics from the start\n"
    "  --latency-log FILE     per shown frame: number, age at read and at\n"
    "                         presentation in microseconds, monotonic ms\n"
    "  --wav FILE             every audio packet received, as a WAV file\n"
    "  --report-ms N          every N ms a line on standard output: monotonic\n"
    "                         ms, frames shown, audio packets received, lost\n"
    "                         and let go from a backlog\n"
    "Defaults: the runtime and the stand-in core, input and audio libraries\n"
    "beside this program, Debian's rice video and HLE RSP plugins; on Windows\n"
    "the product's own core and the plugins as mupen64plus.dll,\n"
    "mupen64plus-video-rice.dll and mupen64plus-rsp-hle.dll by the standard\n"
    "search.\n"
    "Exit status: 0 the runtime ended cleanly when asked; 1 usage error; 2 the\n"
    "session could not start; 3 the runtime ignored the stop request and was\n"
    "ended; 4 the runtime ended by itself or with an error code; 5 the media\n"
    "channel never appeared; 6 no window.\n";

namespace {

// Requiring a leading digit rejects the sign and whitespace that strtoull would otherwise accept.
// Base 0 still allows hex and octal, so "0x3FFFF" passes, while "08" fails because octal parsing
// stops at the 8 and leaves `end` short of the terminator.
bool parse_number(const char *text, std::uint32_t low, std::uint32_t high, std::uint32_t *out) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  errno = 0;
  char *end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  *out = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

// --help returns at once, so any later argument, even a bad one, goes unchecked.
int remote_play_parse(int argc, const char *const *argv, remote_play_options *options, std::string *error) {
  options->setup = remote_client_default_setup();
  remote_client_setup &setup = options->setup;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") return 2;
    if (arg == "--stats") {
      options->show_stats = true;
      continue;
    }
    // A setup field wins over a viewer option of the same name.
    std::string *text = remote_client_setup_field(setup, arg);
    if (text == nullptr && arg == "--latency-log") {
      text = &options->latency_log;
    }
    if (text == nullptr && arg == "--wav") {
      text = &options->wav;
    }
    // The table only holds uint32 pointers, so the scale is parsed into this local and then copied
    // into the int field.
    std::uint32_t scale = 0;
    struct numeric {
      const char *name;
      std::uint32_t *field;
      std::uint32_t low, high;
    };
    // The --hold range of 0x3FFFF allows 18 bits, one per input, and --seconds is capped at a
    // year.
    const numeric numbers[] = {
        {"--headless", &options->headless_frames, 1, 0xFFFFFFFFu},
        {"--hold", &options->hold_state, 0, 0x3FFFFu},
        {"--seconds", &options->seconds, 1, 86400u * 365u},
        {"--screenshot-at", &options->screenshot_at, 1, 0xFFFFFFFFu},
        {"--scale", &scale, 1, 4},
        {"--channel-timeout-ms", &options->channel_timeout_ms, 1, 3600000u},
        {"--stop-timeout-ms", &options->stop_timeout_ms, 1, 3600000u},
        {"--input-period-ms", &options->input_period_ms, 1, 500},
        {"--report-ms", &options->report_ms, 100, 3600000u},
    };
    const numeric *number = nullptr;
    for (const numeric &candidate : numbers) {
      if (arg == candidate.name) number = &candidate;
    }
    if (text == nullptr && number == nullptr) {
      *error = "unknown option " + arg;
      return 1;
    }
    // This checks that a value exists before `i` moves past it; a flag given last is reported
    // rather than read out of range.
    if (i + 1 >= argc) {
      *error = arg + " needs a value";
      return 1;
    }
    const char *value = argv[++i];
    if (text != nullptr) {
      // Only text values need this empty check, because parse_number already rejects an empty
      // number through its digit test.
      if (*value == '\0') {
        *error = arg + " needs a value";
        return 1;
      }
      *text = value;
    } else if (!parse_number(value, number->low, number->high, number->field)) {
      *error = arg + " needs a number from " + std::to_string(number->low) + " to " + std::to_string(number->high);
      return 1;
    } else if (number->field == &scale) {
      options->scale = static_cast<int>(scale);
    }
  }
  if (setup.rom.empty()) {
    *error = "--rom is required";
    return 1;
  }
  // Each of the two slots must have both a cart and a save, or neither.
  if (setup.carts[0].empty() != setup.saves[0].empty() || setup.carts[1].empty() != setup.saves[1].empty()) {
    *error = "a cart and its save go together";
    return 1;
  }
  if (setup.root.empty()) {
    std::error_code failed;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(failed);
    if (failed) {
      *error = "no temporary folder for the session; give --root";
      return 1;
    }
    // The folder name carries the process id, which keeps concurrent viewers apart; it is only
    // named here, not created.
    setup.root = (temp / ("tessarin-remote-play-" + std::to_string(platform::process_current_id()))).string();
  }
  return 0;
}
