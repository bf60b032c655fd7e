/*
 * Tests the option parser directly: parse_unsigned, tessarin_n64_runtime_parse_options, the usage
 * text and the stop signal handlers. argv_builder gives the parser an argv with a program name in
 * front and a null terminator. parse runs the parser with a temporary file as its error stream and
 * returns the outcome, the filled options and the captured text. The verbose-log flag and the
 * stop-request flag are process globals, so the tests that touch them reset them before finishing.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "n64_runtime/options.h"

namespace {

// argv for the parser, owning its strings.
struct argv_builder {
  // strings owns the text and pointers holds each string's data pointer. Pointers are collected
  // only after the program name is inserted, because an insert can move the strings and their
  // data. The strings must not change once pointers are taken.
  std::vector<std::string> strings;
  std::vector<char *> pointers;

  // "frontend" becomes argv[0], as the parser expects the program name first.
  explicit argv_builder(std::vector<std::string> arguments) : strings(std::move(arguments)) {
    strings.insert(strings.begin(), "frontend");
    for (std::string &s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  // Counts the program name but not the trailing null pointer.
  int argc() const { return static_cast<int>(strings.size()); }
  char **argv() { return pointers.data(); }
};

struct parsed {
  options_outcome outcome;
  runtime_options options;
  std::string err;
};

// The returned options may point into args' strings, which are destroyed when this function
// returns, so callers use only outcome and err from it.
parsed parse(std::vector<std::string> arguments) {
  argv_builder args(std::move(arguments));
  std::FILE *err = std::tmpfile();
  parsed result{};
  result.outcome = tessarin_n64_runtime_parse_options(args.argc(), args.argv(), &result.options, err);
  std::rewind(err);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), err)) > 0) result.err.append(buffer, n);
  std::fclose(err);
  // The strings die with `args`; only compare fields through copies below.
  return result;
}

std::vector<std::string> required() {
  return {"--rom", "a.z64", "--core", "core.so", "--config-dir", "cfg", "--data-dir", "data", "--screenshot-dir",
          "shots", "--video", "v.so", "--audio", "dummy", "--input", "i.so", "--rsp", "r.so", "--save-dir", "saves",
          "--save-name", "game"};
}

// Extras go after the required options, so a repeated option in extra is the one that takes
// effect.
std::vector<std::string> with(std::vector<std::string> extra) {
  std::vector<std::string> all = required();
  all.insert(all.end(), extra.begin(), extra.end());
  return all;
}

// Follows strtoul's rules. Leading spaces and a plus sign are accepted. A minus sign wraps modulo
// 2^32, so "-1" gives 4294967295 and "-4294967295" gives 1. Zero, empty text, any trailing
// character including a space, and values beyond 32 bits are rejected.
TEST(ParseUnsigned, FollowsStrtoulWithTheWrapAndRejections) {
  struct row {
    const char *text;
    bool accepted;
    std::uint32_t value;
  };
  const row rows[] = {
      {"1", true, 1},
      {"120", true, 120},
      {"  42", true, 42},
      {"+7", true, 7},
      {"4294967295", true, 4294967295u},
      {"-1", true, 4294967295u},
      {"-4294967295", true, 1},
      {"2147483648", true, 2147483648u},
      {"0", false, 0},
      {"-0", false, 0},
      {"", false, 0},
      {"abc", false, 0},
      {"12x", false, 0},
      {"12 ", false, 0},
      {"4294967296", false, 0},
      {"-4294967296", false, 0},
      {"99999999999999999999999", false, 0},
  };
  for (const row &r : rows) {
    // On rejection the output must keep this value, showing that a failed parse does not write it.
    std::uint32_t out = 0xDEADBEEF;
    EXPECT_EQ(parse_unsigned(r.text, &out), r.accepted) << '"' << r.text << '"';
    EXPECT_EQ(out, r.accepted ? r.value : 0xDEADBEEFu) << '"' << r.text << '"';
  }
}

// With only the required options, every port gets controller mode 2 and no map, and the transfer
// pak mask has its low four bits set. frame defaults to 120, the size to 640x480 and the transfer
// fd to -1.
TEST(ParseOptions, DefaultsAfterTheRequiredOptions) {
  argv_builder args(required());
  runtime_options options{};
  ASSERT_EQ(tessarin_n64_runtime_parse_options(args.argc(), args.argv(), &options, stderr), options_outcome::accepted);
  EXPECT_STREQ(options.rom, "a.z64");
  EXPECT_STREQ(options.audio, "dummy");
  EXPECT_STREQ(options.save_name, "game");
  EXPECT_EQ(options.transfer_sav_fd, -1);
  EXPECT_EQ(options.transfer_sav_session, nullptr);
  EXPECT_EQ(options.transfer_storage, nullptr);
  EXPECT_EQ(options.hotkeys, nullptr);
  for (int port = 0; port < 4; ++port) {
    EXPECT_EQ(options.controller_mode[port], 2);
    EXPECT_EQ(options.controller_map[port], nullptr);
  }
  EXPECT_EQ(options.transfer_pak_port_mask, 15u);
  EXPECT_EQ(options.frame, 120u);
  EXPECT_EQ(options.width, 640);
  EXPECT_EQ(options.height, 480);
  EXPECT_FALSE(options.interactive);
  EXPECT_FALSE(options.pure_interpreter);
  EXPECT_FALSE(options.verbose_log);
}

// --controller2 keyboard stores mode 1 while auto stores 2. --frame -1 wraps to 4294967295.
// 2147483647 is the largest height accepted, since 2147483648 is rejected in the outcome table.
TEST(ParseOptions, StoresEveryOptionAndTheLastRepeatWins) {
  argv_builder args(with({"--rom", "b.z64", "--interactive", "--pure-interpreter", "--verbose-log",
                          "--transfer-storage", "tp", "--transfer-sav-session", "s1", "--transfer-sav-fd", "7",
                          "--remote-input-file", "in.bin", "--remote-media-file", "media.bin",
                          "--stop-request-file", "stop.txt", "--controller2", "keyboard", "--controller4", "auto",
                          "--controller-map3", "--rom", "--hotkeys", "SPEC", "--frame", "-1", "--width", "320",
                          "--height", "2147483647"}));
  runtime_options options{};
  ASSERT_EQ(tessarin_n64_runtime_parse_options(args.argc(), args.argv(), &options, stderr), options_outcome::accepted);
  EXPECT_STREQ(options.rom, "b.z64");
  EXPECT_TRUE(options.interactive);
  EXPECT_TRUE(options.pure_interpreter);
  EXPECT_TRUE(options.verbose_log);
  // The option also sets the global g_verbose_log_enabled. The second parse without it must clear
  // it again, so the flag does not carry over from an earlier parse.
  EXPECT_TRUE(g_verbose_log_enabled);
  EXPECT_STREQ(options.transfer_storage, "tp");
  EXPECT_STREQ(options.transfer_sav_session, "s1");
  EXPECT_EQ(options.transfer_sav_fd, 7);
  EXPECT_STREQ(options.remote_input_file, "in.bin");
  EXPECT_STREQ(options.remote_media_file, "media.bin");
  EXPECT_STREQ(options.stop_request_file, "stop.txt");
  EXPECT_EQ(options.controller_mode[0], 2);
  EXPECT_EQ(options.controller_mode[1], 1);
  EXPECT_EQ(options.controller_mode[3], 2);
  // A value is taken unchanged even when it looks like an option.
  EXPECT_STREQ(options.controller_map[2], "--rom");
  EXPECT_STREQ(options.hotkeys, "SPEC");
  EXPECT_EQ(options.frame, 4294967295u);
  EXPECT_EQ(options.width, 320);
  EXPECT_EQ(options.height, 2147483647);

  argv_builder quiet(required());
  ASSERT_EQ(tessarin_n64_runtime_parse_options(quiet.argc(), quiet.argv(), &options, stderr),
            options_outcome::accepted);
  EXPECT_FALSE(g_verbose_log_enabled);
}

// --help wins over anything after it, even an unknown option, but a rejected value ahead of it
// gives usage_error. The transfer fd, session and storage and the remote media file must come
// together, and fd 2 is rejected where 3 is accepted. A missing --save-name fails with no message
// line. An empty --audio value is accepted.
TEST(ParseOptions, OutcomeTable) {
  struct row {
    std::vector<std::string> arguments;
    options_outcome outcome;
    const char *message;  // expected first line before the usage text, or "" for none
  };
  const std::string media = "--remote-media-file";
  const row rows[] = {
      {{}, options_outcome::usage_error, ""},
      {required(), options_outcome::accepted, ""},
      {{"--help"}, options_outcome::help, ""},
      {{"--controller-map1", "not a spec", "--help", "--bogus"}, options_outcome::help, ""},
      {{"--frame", "0", "--help"}, options_outcome::usage_error, ""},
      {with({"--frame", "abc"}), options_outcome::usage_error, ""},
      {with({"--frame", "12x"}), options_outcome::usage_error, ""},
      {with({"--width", "0"}), options_outcome::usage_error, ""},
      {with({"--width", "-1"}), options_outcome::usage_error, ""},
      {with({"--width", "4294967296"}), options_outcome::usage_error, ""},
      {with({"--height", "2147483648"}), options_outcome::usage_error, ""},
      {with({"--transfer-sav-fd", "2", "--transfer-sav-session", "s", "--transfer-storage", "t", media, "m"}),
       options_outcome::usage_error, ""},
      {with({"--transfer-sav-fd", "3", "--transfer-sav-session", "s", "--transfer-storage", "t", media, "m"}),
       options_outcome::accepted, ""},
      {with({"--transfer-sav-fd", "3", "--transfer-storage", "t", media, "m"}), options_outcome::usage_error, ""},
      {with({"--transfer-sav-fd", "3", "--transfer-sav-session", "s", media, "m"}), options_outcome::usage_error, ""},
      {with({"--transfer-sav-fd", "3", "--transfer-sav-session", "s", "--transfer-storage", "t"}),
       options_outcome::usage_error, ""},
      {with({media, "m"}), options_outcome::usage_error, ""},
      {with({"--transfer-sav-session", "s"}), options_outcome::usage_error, ""},
      {with({"--transfer-storage", "t"}), options_outcome::accepted, ""},
      {with({"--controller2", "Keyboard"}), options_outcome::usage_error, ""},
      {with({"--controller2", "keyboard"}), options_outcome::accepted, ""},
      {with({"--controller5", "auto"}), options_outcome::usage_error, "Unknown option: --controller5\n"},
      {with({"--controller0", "auto"}), options_outcome::usage_error, "Unknown option: --controller0\n"},
      {with({"--controller-map0", "x"}), options_outcome::usage_error, "Unknown option: --controller-map0\n"},
      {with({"--controller-map12", "x"}), options_outcome::usage_error, "Unknown option: --controller-map12\n"},
      {with({"--controller11", "x"}), options_outcome::usage_error, "Unknown option: --controller11\n"},
      {with({"--ROM", "x"}), options_outcome::usage_error, "Unknown option: --ROM\n"},
      {with({"-rom"}), options_outcome::usage_error, "Unknown option: -rom\n"},
      {with({"--controller-map3"}), options_outcome::usage_error, "Missing value after --controller-map3\n"},
      {with({"--interactive", "--frame"}), options_outcome::usage_error, "Missing value after --frame\n"},
      {with({"--frame", "--help"}), options_outcome::usage_error, ""},
      {{"--rom", "a", "--core", "c", "--config-dir", "d", "--data-dir", "e", "--screenshot-dir", "f", "--video", "g",
        "--audio", "dummy", "--input", "i", "--rsp", "r", "--save-dir", "s"},
       options_outcome::usage_error, ""},
      {with({"--audio", ""}), options_outcome::accepted, ""},
  };
  // The usage text is printed once into a temporary file and read back with a single fread into a
  // 4096-byte buffer. Each rejected row must print it in full after its message.
  std::string usage;
  {
    std::FILE *f = std::tmpfile();
    tessarin_n64_runtime_print_usage(f, "frontend");
    std::rewind(f);
    char buffer[4096];
    usage.assign(buffer, std::fread(buffer, 1, sizeof(buffer), f));
    std::fclose(f);
  }
  for (const row &r : rows) {
    std::string joined;
    for (const std::string &a : r.arguments) joined += a + ' ';
    const parsed p = parse(r.arguments);
    EXPECT_EQ(p.outcome, r.outcome) << joined;
    // An accepted line writes nothing to the error stream. Otherwise the error stream holds the
    // row's message, if any, followed by the usage text.
    const std::string expected_err = r.outcome == options_outcome::accepted ? "" : std::string(r.message) + usage;
    EXPECT_EQ(p.err, expected_err) << joined;
  }
}

}  // namespace

namespace {

// Installs the handlers, then raises each of SIGINT and SIGTERM in turn, and checks that each one
// sets g_stop_requested to 1. std::signal then puts the handler back and returns whichever handler
// was in place.
TEST(StopSignals, EitherSignalRaisesTheFlagOnce) {
  ASSERT_TRUE(tessarin_n64_runtime_install_stop_signal_handlers());
  for (int signal_number : {SIGINT, SIGTERM}) {
    g_stop_requested.store(0);
    ASSERT_EQ(std::raise(signal_number), 0);
    EXPECT_EQ(g_stop_requested.load(), 1) << signal_number;
    // Windows' C library puts SIG_DFL back before it calls a handler, so one
    // installation catches one signal there; elsewhere the handler stays.
    const auto previous = std::signal(signal_number, stop_signal_handler);
#ifdef _WIN32
    EXPECT_EQ(previous, SIG_DFL) << signal_number;
#else
    EXPECT_EQ(previous, &stop_signal_handler) << signal_number;
#endif
  }
  // A second signal leaves the flag at 1; the process is still alive.
  ASSERT_EQ(std::raise(SIGTERM), 0);
  EXPECT_EQ(g_stop_requested.load(), 1);
  // Restores the default actions and clears the flag so later tests in the same process start
  // without a pending stop.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  g_stop_requested.store(0);
}

}  // namespace
