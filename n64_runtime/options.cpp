/*
 * Turns the run-mode command line into a runtime_options record. Tables pair each switch with a
 * pointer to its member, so one loop can set any field. Every switch except the flags consumes the
 * next argument as its value. After the loop, the Transfer Pak group and the eleven required
 * options are checked, and only then is the verbose-log global set. The stop flag and its
 * SIGINT/SIGTERM handler also live here; the handler only stores into the atomic, which frames
 * read.
 */
#include "n64_runtime/options.h"

#include "platform/c_numbers.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

std::atomic<int> g_stop_requested{0};
bool g_verbose_log_enabled = false;

namespace {

// Both %s take the program name, once for each usage form.
constexpr char usage_format[] =
    "Usage: %s --rom FILE --core FILE --config-dir DIR --data-dir DIR\n"
    "          --screenshot-dir DIR --video FILE --audio FILE|dummy\n"
    "          --input FILE --rsp FILE --save-dir SESSION_DIR --save-name NAME\n"
    "          [--transfer-storage DIR]\n"
    "          [--remote-input-file FILE]\n"
    "          [--remote-media-file FILE]\n"
    "          [--stop-request-file FILE]\n"
    "          [--controller1 auto|keyboard] ... [--controller4 auto|keyboard]\n"
    "          [--controller-map1 SPEC] ... [--controller-map4 SPEC]\n"
    "          [--hotkeys SPEC]\n"
    "          [--interactive] [--pure-interpreter] [--verbose-log]\n"
    "          [--frame N] [--width N --height N]\n"
    "       %s --menu\n";

struct flag_option {
  const char *name;
  // A pointer to a bool member, applied with options->*field.
  bool runtime_options::*field;
};

struct string_option {
  const char *name;
  const char *runtime_options::*field;
};

constexpr flag_option flag_options[] = {
    {"--interactive", &runtime_options::interactive},
    {"--pure-interpreter", &runtime_options::pure_interpreter},
    {"--verbose-log", &runtime_options::verbose_log},
};

// In the order the options are compared; "--transfer-sav-fd" sits between
// "--transfer-sav-session" and "--remote-input-file" and is numeric.
constexpr string_option string_options_before_fd[] = {
    {"--rom", &runtime_options::rom},
    {"--core", &runtime_options::core},
    {"--config-dir", &runtime_options::config_dir},
    {"--data-dir", &runtime_options::data_dir},
    {"--screenshot-dir", &runtime_options::screenshot_dir},
    {"--save-dir", &runtime_options::save_dir},
    {"--save-name", &runtime_options::save_name},
    {"--video", &runtime_options::video},
    {"--audio", &runtime_options::audio},
    {"--input", &runtime_options::input},
    {"--rsp", &runtime_options::rsp},
    {"--transfer-storage", &runtime_options::transfer_storage},
    {"--transfer-sav-session", &runtime_options::transfer_sav_session},
};

// Searched only when the argument is neither in the first table nor "--transfer-sav-fd".
constexpr string_option string_options_after_fd[] = {
    {"--remote-input-file", &runtime_options::remote_input_file},
    {"--remote-media-file", &runtime_options::remote_media_file},
    {"--stop-request-file", &runtime_options::stop_request_file},
};

// Eleven options without which the line is refused. The Transfer Pak, remote, stop-request,
// controller, hotkey and numeric options are optional.
constexpr const char *runtime_options::*required_options[] = {
    &runtime_options::rom,   &runtime_options::core,     &runtime_options::config_dir,
    &runtime_options::data_dir, &runtime_options::screenshot_dir, &runtime_options::video,
    &runtime_options::audio, &runtime_options::input,    &runtime_options::rsp,
    &runtime_options::save_dir, &runtime_options::save_name,
};

// Port index 0..3 of "--controllerN" (13 characters), or -1.
int controller_switch_port(const char *argument) {
  // The exact length keeps "--controller-map1" (17 characters) and "--controller10" from matching;
  // "--controller" itself is 12 characters.
  if (std::strlen(argument) != 13 || std::strncmp(argument, "--controller", 12) != 0) {
    return -1;
  }
  const char digit = argument[12];
  // For example, "--controller3" gives '3' - '1' = 2, while "--controller5" gives -1 and ends as
  // an unknown option.
  return digit >= '1' && digit <= '4' ? digit - '1' : -1;
}

// Port index 0..3 of "--controller-mapN" (17 characters), or -1.
int controller_map_switch_port(const char *argument) {
  // The exact length of 17 keeps "--controller-map" followed by two digits from matching.
  if (std::strlen(argument) != 17 || std::strncmp(argument, "--controller-map", 16) != 0) {
    return -1;
  }
  const char digit = argument[16];
  return digit >= '1' && digit <= '4' ? digit - '1' : -1;
}

enum class numeric_field { frame, width, height, transfer_sav_fd };

// Stores a checked numeric value; false when it is out of the option's range.
bool store_numeric(runtime_options *options, numeric_field field, const char *text) {
  std::uint32_t value = 0;
  // parse_unsigned refuses 0, so every numeric option needs at least 1 before the range checks
  // below.
  if (!parse_unsigned(text, &value)) {
    return false;
  }
  // Ranges are checked on the value read as signed 32-bit: only "--frame"
  // may use the top bit.
  const auto as_signed = static_cast<std::int32_t>(value);
  switch (field) {
    case numeric_field::frame:
      options->frame = value;
      return true;
    case numeric_field::width:
      if (as_signed < 1) return false;
      options->width = as_signed;
      return true;
    case numeric_field::height:
      if (as_signed < 1) return false;
      options->height = as_signed;
      return true;
    case numeric_field::transfer_sav_fd:
      // Descriptors 0, 1 and 2 (standard input, output and error) are refused.
      if (as_signed < 3) return false;
      options->transfer_sav_fd = as_signed;
      return true;
  }
  // Reached only for a value outside the enumerators; it is treated as a rejection.
  return false;
}

// Linear search over the half-open range [first, last); returns null when no name matches exactly.
const string_option *find_string_option(const char *argument, const string_option *first, const string_option *last) {
  for (const string_option *option = first; option != last; ++option) {
    if (std::strcmp(argument, option->name) == 0) {
      return option;
    }
  }
  return nullptr;
}

bool transfer_group_valid(const runtime_options &options) {
  // With a descriptor, the session, the storage directory and the remote media file must all be
  // given.
  if (options.transfer_sav_fd != -1) {
    return options.transfer_sav_session != nullptr && options.transfer_storage != nullptr &&
           options.remote_media_file != nullptr;
  }
  // Without a descriptor, neither the session nor the media file may appear; --transfer-storage
  // alone is allowed.
  return options.transfer_sav_session == nullptr && options.remote_media_file == nullptr;
}

}  // namespace

// Does nothing but a relaxed atomic store, which keeps the handler within what a signal handler
// may do.
void stop_signal_handler(int /*signal_number*/) { g_stop_requested.store(1, std::memory_order_relaxed); }

bool tessarin_n64_runtime_install_stop_signal_handlers() {
  // SIGINT is installed first; if SIGTERM then fails, the SIGINT handler stays installed.
  if (std::signal(SIGINT, stop_signal_handler) == SIG_ERR) {
    return false;
  }
  return std::signal(SIGTERM, stop_signal_handler) != SIG_ERR;
}

bool parse_unsigned(const char *text, std::uint32_t *out) {
  // Cleared so that an errno left by an earlier call is not taken for a range error.
  errno = 0;
  char *end = nullptr;
  const std::uint32_t value = platform::strtoul32(text, &end);
  // end == text means no digits were read, and a non-NUL *end means trailing characters. In both
  // cases, and for 0, *out is left untouched.
  if (errno != 0 || end == text || *end != '\0' || value == 0) {
    return false;
  }
  *out = value;
  return true;
}

void runtime_options_defaults(runtime_options *options) {
  *options = runtime_options{};
  options->transfer_sav_fd = -1;
  for (std::int32_t &mode : options->controller_mode) {
    mode = tessarin_n64_runtime_controller_auto;
  }
  // 15 sets bits 0 to 3, selecting ports 1 to 4.
  options->transfer_pak_port_mask = 15;
  options->frame = 120;
  options->width = 640;
  options->height = 480;
}

void tessarin_n64_runtime_print_usage(std::FILE *err, const char *program) {
  std::fprintf(err, usage_format, program, program);
}

options_outcome tessarin_n64_runtime_parse_options(int argc, char **argv, runtime_options *options,
                                                   std::FILE *err) {
  runtime_options_defaults(options);
  // Falls back to a fixed program name when argv[0] is missing, so the usage text always has a
  // name.
  const char *program = argc > 0 && argv[0] != nullptr ? argv[0] : "tessarin_n64_runtime_frontend";
  const auto usage_error = [&]() {
    tessarin_n64_runtime_print_usage(err, program);
    return options_outcome::usage_error;
  };

  for (int index = 1; index < argc; ++index) {
    const char *argument = argv[index];
    // "--help" wins over anything later on the line, even over arguments that would fail; fields
    // parsed before it stay set.
    if (std::strcmp(argument, "--help") == 0) {
      tessarin_n64_runtime_print_usage(err, program);
      return options_outcome::help;
    }
    bool is_flag = false;
    // Flags take no value, so the loop moves straight to the next argument.
    for (const flag_option &flag : flag_options) {
      if (std::strcmp(argument, flag.name) == 0) {
        options->*flag.field = true;
        is_flag = true;
        break;
      }
    }
    if (is_flag) {
      continue;
    }

    const string_option *string_option =
        find_string_option(argument, std::begin(string_options_before_fd), std::end(string_options_before_fd));
    // Known only when the first table missed. "--transfer-sav-fd" then counts as numeric and skips
    // the second table.
    const bool is_fd = string_option == nullptr && std::strcmp(argument, "--transfer-sav-fd") == 0;
    if (string_option == nullptr && !is_fd) {
      string_option =
          find_string_option(argument, std::begin(string_options_after_fd), std::end(string_options_after_fd));
    }
    const int controller_port = controller_switch_port(argument);
    const int controller_map_port = controller_map_switch_port(argument);
    const bool is_hotkeys = std::strcmp(argument, "--hotkeys") == 0;
    // numeric is read only when is_numeric is set.
    numeric_field numeric = numeric_field::frame;
    bool is_numeric = is_fd;
    if (is_fd) {
      numeric = numeric_field::transfer_sav_fd;
    } else if (std::strcmp(argument, "--frame") == 0) {
      numeric = numeric_field::frame;
      is_numeric = true;
    } else if (std::strcmp(argument, "--width") == 0) {
      numeric = numeric_field::width;
      is_numeric = true;
    } else if (std::strcmp(argument, "--height") == 0) {
      numeric = numeric_field::height;
      is_numeric = true;
    }

    // No switch family claimed the argument.
    if (string_option == nullptr && controller_port < 0 && controller_map_port < 0 && !is_hotkeys && !is_numeric) {
      std::fprintf(err, "Unknown option: %s\n", argument);
      return usage_error();
    }
    // Every non-flag switch needs a following argument.
    if (index + 1 >= argc) {
      std::fprintf(err, "Missing value after %s\n", argument);
      return usage_error();
    }
    // The value is consumed whatever it looks like, so "--rom --core" sets rom to "--core".
    const char *value = argv[++index];

    if (string_option != nullptr) {
      // A repeated switch overwrites the earlier value, so the last occurrence wins; the same
      // holds for every other kind.
      options->*string_option->field = value;
    } else if (controller_port >= 0) {
      if (std::strcmp(value, "auto") == 0) {
        options->controller_mode[controller_port] = tessarin_n64_runtime_controller_auto;
      } else if (std::strcmp(value, "keyboard") == 0) {
        options->controller_mode[controller_port] = tessarin_n64_runtime_controller_keyboard;
      } else {
        // Only "auto" and "keyboard" are accepted; anything else prints the usage with no specific
        // message.
        return usage_error();
      }
    } else if (controller_map_port >= 0) {
      // The map spec is stored as given; it is parsed later, when the ports are configured.
      options->controller_map[controller_map_port] = value;
    } else if (is_hotkeys) {
      options->hotkeys = value;
    } else if (!store_numeric(options, numeric, value)) {
      return usage_error();
    }
  }

  // Checked after the whole line is read, so the order of the transfer switches does not matter.
  if (!transfer_group_valid(*options)) {
    return usage_error();
  }
  for (const char *runtime_options::*required : required_options) {
    if (options->*required == nullptr) {
      return usage_error();
    }
  }
  // Written only on acceptance, so a refused line leaves verbose logging as it was.
  g_verbose_log_enabled = options->verbose_log;
  return options_outcome::accepted;
}
