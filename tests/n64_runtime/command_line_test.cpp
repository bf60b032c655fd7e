// The built runtime against whole command lines: exit status, standard
// error byte for byte, and nothing on standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/test_env.h"

namespace {

// Builds the exact usage text the frontend writes to standard error, with the program path placed
// in both lines. Tests compare standard error to it byte for byte, so any change to the help
// wording must be copied here.
std::string usage(const std::string &program) {
  return "Usage: " + program +
         " --rom FILE --core FILE --config-dir DIR --data-dir DIR\n"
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
         "       " +
         program + " --menu\n";
}

// Every option the parser requires, with placeholder values. Only the core path varies, so a test
// can point it at a library that does not exist and stop the run at core loading.
std::vector<std::string> required_with_core(const std::string &core) {
  return {"--rom", "a.z64", "--core", core, "--config-dir", "cfg", "--data-dir", "data", "--screenshot-dir", "shots",
          "--video", "v.so", "--audio", "dummy", "--input", "i.so", "--rsp", "r.so", "--save-dir", "saves",
          "--save-name", "game"};
}

// base is taken by value, so each call returns a new vector with extra appended and the caller's
// base stays unchanged. Appending after the required options lets a repeated option override an
// earlier one.
std::vector<std::string> plus(std::vector<std::string> base, const std::vector<std::string> &extra) {
  base.insert(base.end(), extra.begin(), extra.end());
  return base;
}

// Each row runs the program as a fresh process. Standard error must be the row's message followed
// by the full usage text, and standard output must stay empty. --help exits 0 even after a map
// spec that is never checked. A rejected --frame 0 ahead of --help still ends with status 1.
// 4294967296 does not fit in 32 bits. The remote media file is rejected without the full transfer
// set, and transfer fd 2 is rejected. Controller modes are case sensitive.
TEST(CommandLine, UsageErrorsAndHelp) {
  const std::string program = test_env::program("tessarin_n64_runtime_frontend");
  const std::string missing_core = test_env::bin_dir() + "/no-such-core.so";
  const std::vector<std::string> base = required_with_core(missing_core);
  struct row {
    std::vector<std::string> arguments;
    int exit_code;
    std::string err_before_usage;
  };
  const std::string media = "--remote-media-file";
  const row rows[] = {
      {{"--help"}, 0, ""},
      {{"--controller-map1", "garbage", "--help"}, 0, ""},
      {{"--frame", "0", "--help"}, 1, ""},
      {plus(base, {"--frame", "abc"}), 1, ""},
      {plus(base, {"--width", "4294967296"}), 1, ""},
      {plus(base, {"--transfer-sav-fd", "2", "--transfer-sav-session", "s", "--transfer-storage", "t", media, "m"}),
       1, ""},
      {plus(base, {media, "m"}), 1, ""},
      {plus(base, {"--controller2", "Keyboard"}), 1, ""},
      {plus(base, {"--controller-map3"}), 1, "Missing value after --controller-map3\n"},
      {plus(base, {"--turbo"}), 1, "Unknown option: --turbo\n"},
      {{"--rom", "x"}, 1, ""},
  };
  for (const row &r : rows) {
    std::string joined;
    // joined only labels a failing row in the assertion output.
    for (const std::string &a : r.arguments) joined += a + ' ';
    const program_result result = run_program(program, r.arguments);
    ASSERT_TRUE(result.started) << program;
    EXPECT_TRUE(result.exited) << joined;
    EXPECT_EQ(result.exit_code, r.exit_code) << joined;
    EXPECT_EQ(result.err, r.err_before_usage + usage(program)) << joined;
    EXPECT_EQ(result.out, "") << joined;
  }
}

// Lines that pass parsing get as far as loading the core. With a core path that does not exist,
// this ends with status 2, a failed-load message and no usage text. The accepted rows show that
// --frame -1, --width 2147483647 and a repeated --rom all parse.
TEST(CommandLine, AcceptedLinesReachTheCoreLoad) {
  const std::string program = test_env::program("tessarin_n64_runtime_frontend");
  const std::string missing_core = test_env::bin_dir() + "/no-such-core.so";
  const std::vector<std::string> base = required_with_core(missing_core);
  const std::vector<std::vector<std::string>> accepted = {
      base,
      plus(base, {"--transfer-storage", "t"}),
      plus(base, {"--controller2", "keyboard", "--frame", "-1", "--width", "2147483647"}),
      plus(base, {"--rom", "other.z64", "--interactive"}),
  };
  for (const std::vector<std::string> &arguments : accepted) {
    const program_result result = run_program(program, arguments);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exit_code, 2);
    // rfind(prefix, 0) == 0 checks only the prefix. The system's reason after the colon differs
    // between platforms and is not compared.
    EXPECT_EQ(result.err.rfind("N64 Runtime: failed to load core " + missing_core + ": ", 0), 0u) << result.err;
    EXPECT_EQ(result.err.find("Usage:"), std::string::npos);
    EXPECT_EQ(result.out, "");
  }
}

// A library that loads but lacks CoreDoCommand is rejected with status 2 and a message naming that
// symbol, and no usage text is added.
TEST(CommandLine, IncompatibleCoreEndsWithStatusTwo) {
  const std::string program = test_env::program("tessarin_n64_runtime_frontend");
  const program_result result =
      run_program(program, required_with_core(test_env::library("fake_core_no_do_command")));
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err.rfind("N64 Runtime: missing core symbol CoreDoCommand: ", 0), 0u) << result.err;
  EXPECT_EQ(result.out, "");
}

}  // namespace
