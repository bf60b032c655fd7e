// Every start-up failure of a session against the fake core and plugins:
// its exit code, standard error byte for byte, a teardown that undoes
// exactly what succeeded (read from the fakes' call log), and no sanitizer
// report (leaks included) on any of those paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/n64_session/session_harness.h"
#include "tests/support/test_env.h"

namespace session_test {
namespace {

// Error texts the runtime appends to messages when a fake call is made to fail; expected stderr
// strings are built from them.
constexpr const char *forced = "fake core error 5";          // M64ERR_INPUT_INVALID from the fake core
constexpr const char *plugin_failed = "fake core error 11";  // M64ERR_PLUGIN_FAIL from a fake plugin

// One start-up failure: prepare changes a fresh setup, then the run must end with exit_code and
// the expected stderr, and its call log must pass teardown_faults and the optional check.
struct failure_case {
  const char *name;
  std::function<void(session_setup &)> prepare;
  int exit_code;
  // Standard error expected in full; with `err_is_prefix` only its start
  // (the rest is the system loader's text).
  std::function<std::string(const session_setup &)> err;
  bool err_is_prefix = false;
  // Further checks on the call log.
  std::function<void(const session_setup &, const std::vector<std::string> &)> check = {};
};

// Each call adds one more FAKE_FAIL entry; the names used below are written like the log's call
// lines.
void fail_calls(session_setup &setup, const std::string &entries) {
  setup.environment.push_back("FAKE_FAIL=" + entries);
}

// Expected stderr for a single message: "N64 Runtime: ", the text, one newline.
std::function<std::string(const session_setup &)> message(const std::string &text) {
  return [text](const session_setup &) { return "N64 Runtime: " + text + "\n"; };
}

// A failed merge of slot 1 of make_file_storage: the run's progress is kept
// beside the save, then the failure is reported.
std::function<std::string(const session_setup &)> merge_failed_message() {
  // The path uses "storage", make_file_storage's default folder, so it fits only cases that call
  // it without a folder.
  return [](const session_setup &s) {
    return "N64 Runtime: slot 1 progress of this run kept at " + s.scratch.path("storage") +
           "/slot1.sav.unmerged.1\nN64 Runtime: failed to merge Transfer Pak saves\n";
  };
}

// Uses the word-boundary match, so "CoreDoCommand 1" does not find "CoreDoCommand 16", while
// "CoreAttachPlugin" finds any attach.
bool has_call(const std::vector<std::string> &log, const std::string &prefix) {
  return !calls_of(log, {prefix}).empty();
}

// Each case gets its own session_setup and scratch folder, so no log, file or descriptor carries
// over between cases.
void run_cases(const std::vector<failure_case> &cases) {
  for (const failure_case &c : cases) {
    SCOPED_TRACE(c.name);
    session_setup setup;
    c.prepare(setup);
    // An ASSERT inside prepare only leaves the lambda; this stops the remaining cases instead of
    // running a half-prepared setup.
    if (testing::Test::HasFatalFailure()) {
      return;
    }
    // No while_running callback: the run ends by itself or at limit_ms.
    const program_result result = setup.run();
    ASSERT_TRUE(result.started) << setup.program;
    ASSERT_FALSE(result.timed_out) << describe_run(result);
    EXPECT_TRUE(result.exited) << describe_run(result);
    EXPECT_EQ(result.exit_code, c.exit_code) << describe_run(result);
    const std::string expected = c.err(setup);
    if (c.err_is_prefix) {
      // With a prefix, stderr must start with the expected text and hold exactly one newline, at
      // its end.
      EXPECT_EQ(result.err.compare(0, expected.size(), expected), 0) << result.err;
      EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line expected:\n" << result.err;
    } else {
      EXPECT_EQ(result.err, expected);
    }
    // Leak reports appear at exit, so this also covers the teardown path.
    EXPECT_EQ(sanitizer_report(result.err), "") << result.err;
    // The ROM is announced once the channel is open, just before the threads start.
    const bool announced = c.exit_code >= 11 && c.exit_code != 15;
    EXPECT_EQ(result.out.find("N64 Runtime: executing ROM " + setup.rom + "\n") != std::string::npos, announced)
        << result.out;
    const std::vector<std::string> log = setup.log();
    // Whatever stage failed, teardown must undo exactly the steps that succeeded.
    EXPECT_EQ(teardown_faults(log), "") << testing::PrintToString(log);
    if (c.check) {
      c.check(setup, log);
    }
  }
}

TEST(SessionStartupFailure, CoreLoadAndStart) {
  // Load failures exit with 2 and CoreStartup with 3. A missing library leaves the log empty, and
  // a core lacking ConfigSaveFile is refused before CoreStartup; loader-dependent messages are
  // compared as prefixes.
  const std::vector<failure_case> cases = {
      {"core library missing", [](session_setup &s) { s.core = s.scratch.path("no-such-core.so"); }, 2,
       [](const session_setup &s) { return "N64 Runtime: failed to load core " + s.core + ": "; }, true,
       [](const session_setup &, const std::vector<std::string> &log) { EXPECT_TRUE(log.empty()); }},
      {"core symbol missing", [](session_setup &s) { s.core = test_env::library("session_fake_core_no_save_file"); }, 2,
       [](const session_setup &) { return std::string("N64 Runtime: missing core symbol ConfigSaveFile: "); }, true,
       [](const session_setup &, const std::vector<std::string> &log) { EXPECT_FALSE(has_call(log, "CoreStartup")); }},
      {"core version query fails", [](session_setup &s) { fail_calls(s, "PluginGetVersion"); }, 2,
       message("incompatible Mupen64Plus core")},
      {"configuration API query fails", [](session_setup &s) { fail_calls(s, "CoreGetAPIVersions"); }, 2,
       message("incompatible Mupen64Plus configuration API")},
      {"CoreStartup fails", [](session_setup &s) { fail_calls(s, "CoreStartup"); }, 3,
       message(std::string("failed to start core: ") + forced)},
  };
  run_cases(cases);
}

// Configuration failures exit with 4; most also check that no parameter was written, so save path
// options and section openings are checked before any ConfigSetParameter.
TEST(SessionStartupFailure, CoreConfiguration) {
  const auto no_parameter_written = [](const session_setup &, const std::vector<std::string> &log) {
    EXPECT_FALSE(has_call(log, "ConfigSetParameter")) << testing::PrintToString(log);
  };
  const std::vector<failure_case> cases = {
      {"Core section", [](session_setup &s) { fail_calls(s, "ConfigOpenSection Core"); }, 4,
       message("failed to open core configuration sections"), false, no_parameter_written},
      {"Video-General section", [](session_setup &s) { fail_calls(s, "ConfigOpenSection Video-General"); }, 4,
       message("failed to open core configuration sections"), false, no_parameter_written},
      {"save name of 256 bytes", [](session_setup &s) { s.save_name = std::string(256, 'n'); }, 4,
       message("invalid session save path options"), false, no_parameter_written},
      {"empty save name", [](session_setup &s) { s.save_name = ""; }, 4, message("invalid session save path options"),
       false, no_parameter_written},
      {"save folder of 1024 bytes",
       [](session_setup &s) { s.save_dir = s.scratch.root() + "/" + std::string(1023 - s.scratch.root().size(), 's'); },
       4, message("invalid session save path options"), false,
       [](const session_setup &s, const std::vector<std::string> &log) {
         // Root, a slash and 1023 minus the root's length in letters give 1024; this confirms the
         // case tests that length.
         EXPECT_EQ(s.save_dir.size(), 1024u);
         EXPECT_FALSE(has_call(log, "ConfigSetParameter"));
       }},
      {"save folder cannot be created", [](session_setup &s) { s.save_dir = s.scratch.path("missing/saves"); }, 4,
       message("failed to prepare session save directory"), false, no_parameter_written},
      {"one core parameter", [](session_setup &s) { fail_calls(s, "ConfigSetParameter Core ScreenshotPath"); }, 4,
       message(std::string("failed to set ScreenshotPath: ") + forced), false,
       [](const session_setup &, const std::vector<std::string> &log) {
         // Written in table order: the parameters after it never are.
         EXPECT_TRUE(has_call(log, "ConfigSetParameter Core R4300Emulator"));
         EXPECT_FALSE(has_call(log, "ConfigSetParameter Core SaveSRAMPath"));
       }},
      {"one video parameter", [](session_setup &s) { fail_calls(s, "ConfigSetParameter Video-General ScreenHeight"); },
       4, message(std::string("failed to set ScreenHeight: ") + forced)},
      {"invalid hotkey SPEC",
       [](session_setup &s) {
         s.extra_arguments = {"--hotkeys", "0:0:0:-1"};
       },
       4, message("invalid emulator hotkey map"), false,
       [](const session_setup &, const std::vector<std::string> &log) {
         // The invalid map is rejected before the CoreEvents section is opened.
         EXPECT_FALSE(has_call(log, "ConfigOpenSection CoreEvents"));
       }},
      {"CoreEvents section", [](session_setup &s) { fail_calls(s, "ConfigOpenSection CoreEvents"); }, 4,
       message("failed to open CoreEvents configuration")},
      {"last hotkey parameter",
       [](session_setup &s) { fail_calls(s, "ConfigSetParameter CoreEvents Joy Mapping Slot 9"); }, 4,
       message(std::string("failed to set Joy Mapping Slot 9: ") + forced), false,
       [](const session_setup &, const std::vector<std::string> &log) {
         // Even failing the last hotkey stops start-up before the ROM is opened.
         EXPECT_FALSE(has_call(log, "CoreDoCommand 1"));
       }},
  };
  run_cases(cases);
}

// Transfer Pak and ROM failures exit with 5; a ROM the core rejects exits with 6.
TEST(SessionStartupFailure, TransferPakAndRom) {
  const std::vector<failure_case> cases = {
      {"transfer-save pipe is not a pipe",
       [](session_setup &s) {
         std::filesystem::create_directories(s.scratch.path("storage"));
         // No pipe is created here, so the number passed with --transfer-sav-fd names no pipe from
         // this test; the run must stop before loading the core.
         s.extra_arguments = {"--transfer-storage",     s.scratch.path("storage"),
                              "--transfer-sav-session", "s1",
                              "--transfer-sav-fd",      "250",
                              "--remote-media-file",    s.scratch.path("media.ipc")};
       },
       5, message("Transfer Pak memory IPC rejected"), false,
       [](const session_setup &, const std::vector<std::string> &log) {
         EXPECT_TRUE(log.empty()) << "the core is not loaded before the pipe is read";
       }},
      {"core refuses the Transfer Pak memory",
       [](session_setup &s) {
         // A failed ASSERT returns from the lambda, and run_cases then stops.
         ASSERT_TRUE(use_memory_mode(s, s.scratch.path("media.ipc")));
         fail_calls(s, "TessarinSetTransferPakMemory");
       },
       5, message("Transfer Pak memory backend unavailable"), false,
       [](const session_setup &, const std::vector<std::string> &log) {
         // The call lists both slots with the 8192-byte saves use_memory_mode sent, so the saves
         // were read before the backend was refused.
         EXPECT_TRUE(has_call(log, "TessarinSetTransferPakMemory 1 2 slot1=8192/rtc0 slot2=8192/rtc0"))
             << testing::PrintToString(log);
         EXPECT_FALSE(has_call(log, "CoreDoCommand 1"));
       }},
      {"core without the Transfer Pak entry",
       [](session_setup &s) {
         ASSERT_TRUE(use_memory_mode(s, s.scratch.path("media.ipc")));
         // A core without the entry gives the same message as one refusing the call.
         s.core = test_env::library("session_fake_core_no_transfer_pak");
       },
       5, message("Transfer Pak memory backend unavailable")},
      {"Transfer Pak staging fails",
       [](session_setup &s) {
         const std::string storage = make_file_storage(s);
         // The staged RAM image of slot 1 cannot be written.
         std::filesystem::create_directories(storage + "/slot1.sav.mupen.part");
         s.extra_arguments = {"--transfer-storage", storage};
       },
       5,
       [](const session_setup &s) {
         return "N64 Runtime: failed to prepare Transfer Pak storage " + s.scratch.path("storage") + "\n";
       }},
      {"ROM missing", [](session_setup &s) { s.rom = s.scratch.path("missing.z64"); }, 5,
       [](const session_setup &s) { return "N64 Runtime: failed to open ROM " + s.rom + "\n"; }},
      {"ROM empty", [](session_setup &s) { s.rom = s.scratch.write("empty.z64", ""); }, 5,
       [](const session_setup &s) { return "N64 Runtime: invalid ROM size for " + s.rom + "\n"; }},
      {"core rejects the ROM", [](session_setup &s) { fail_calls(s, "CoreDoCommand 1"); }, 6,
       message(std::string("core rejected ROM: ") + forced), false,
       [](const session_setup &, const std::vector<std::string> &log) {
         // No video version query shows plugins are handled only after the ROM is accepted.
         EXPECT_FALSE(has_call(log, "Video PluginGetVersion"));
       }},
  };
  run_cases(cases);
}

// Plugin failures all exit with 7; a missing video library is compared as a prefix, like a missing
// core.
TEST(SessionStartupFailure, Plugins) {
  const std::vector<failure_case> cases = {
      {"video library missing", [](session_setup &s) { s.video = s.scratch.path("no-such-video.so"); }, 7,
       [](const session_setup &s) { return "N64 Runtime: failed to load Video plugin " + s.video + ": "; }, true},
      {"audio library without PluginStartup",
       [](session_setup &s) { s.audio = test_env::library("session_fake_audio_no_startup"); }, 7,
       message("Audio plugin is missing its public API")},
      {"video plugin without ReadScreen2",
       [](session_setup &s) { s.video = test_env::library("session_fake_video_no_read_screen"); }, 7,
       message("video plugin cannot capture remote frames")},
      {"audio plugin in the video slot",
       [](session_setup &s) { s.video = test_env::library("session_fake_audio_read_screen"); }, 7,
       [](const session_setup &s) { return "N64 Runtime: incompatible Video plugin " + s.video + "\n"; }},
      {"RSP version query fails", [](session_setup &s) { fail_calls(s, "RSP PluginGetVersion"); }, 7,
       [](const session_setup &s) { return "N64 Runtime: incompatible RSP plugin " + s.rsp + "\n"; }},
      {"input plugin fails to start",
       [](session_setup &s) { s.input = test_env::library("session_fake_input_startup_fails"); }, 7,
       message(std::string("failed to start Input plugin: ") + plugin_failed), false,
       [](const session_setup &, const std::vector<std::string> &log) {
         // The RSP version is never queried, so the input plugin starts before the RSP plugin is
         // queried; teardown must shut down only plugins already started.
         EXPECT_FALSE(has_call(log, "RSP PluginGetVersion"));
       }},
      {"RSP plugin fails to start", [](session_setup &s) { fail_calls(s, "RSP PluginStartup"); }, 7,
       message(std::string("failed to start RSP plugin: ") + plugin_failed)},
  };
  run_cases(cases);
}

// Port and attachment failures exit with 8; no_attach shows port setup finishes before any
// CoreAttachPlugin call.
TEST(SessionStartupFailure, ControllerPortsAndAttachment) {
  const auto no_attach = [](const session_setup &, const std::vector<std::string> &log) {
    EXPECT_FALSE(has_call(log, "CoreAttachPlugin")) << testing::PrintToString(log);
  };
  // A failed runtime section open prints nothing, so its expected stderr is empty.
  const std::vector<failure_case> cases = {
      {"runtime section", [](session_setup &s) { fail_calls(s, "ConfigOpenSection TessarinRuntime"); }, 8,
       [](const session_setup &) { return std::string(); }, false, no_attach},
      {"LocalFourPorts", [](session_setup &s) { fail_calls(s, "ConfigSetParameter TessarinRuntime LocalFourPorts"); },
       8, message(std::string("failed to set LocalFourPorts: ") + forced), false, no_attach},
      {"invalid key map of port 2",
       [](session_setup &s) {
         s.extra_arguments = {"--controller-map2", "-1|1:7:0"};
       },
       8, message("invalid controller 2 key map"), false, no_attach},
      {"section of port 3", [](session_setup &s) { fail_calls(s, "ConfigOpenSection Input-SDL-Control3"); }, 8,
       message("failed to configure controller 3"), false, no_attach},
      {"plugged of port 1", [](session_setup &s) { fail_calls(s, "ConfigSetParameter Input-SDL-Control1 plugged"); }, 8,
       [](const session_setup &) {
         // A port parameter failure gives two lines: the parameter's message, then the port's.
         return std::string("N64 Runtime: failed to set plugged: ") + forced +
                "\nN64 Runtime: failed to configure controller 1\n";
       },
       false, no_attach},
      {"stick axis of a key map",
       [](session_setup &s) {
         // Eighteen entries; the expected message is the Y Axis failure, not an invalid map, so
         // this map is accepted.
         s.extra_arguments = {"--controller-map4",
                              "-1|1:7:0,1:4:0,1:26:0,1:22:0,1:40:0,1:29:0,1:224:0,1:225:0,1:15:0,1:13:0,1:12:0,"
                              "1:14:0,1:6:0,1:27:0,1:79:0,1:80:0,1:82:0,1:81:0"};
         fail_calls(s, "ConfigSetParameter Input-SDL-Control4 Y Axis");
       },
       8, message(std::string("failed to set Y Axis: ") + forced), false, no_attach},
      {"Transfer Pak parameter of port 2",
       [](session_setup &s) {
         // make_file_storage runs inside prepare, so the storage lands in this case's own scratch
         // folder.
         s.extra_arguments = {"--transfer-storage", make_file_storage(s)};
         fail_calls(s, "ConfigSetParameter Input-SDL-Control2 plugin");
       },
       8,
       [](const session_setup &) {
         return std::string("N64 Runtime: failed to set plugin: ") + forced +
                "\nN64 Runtime: failed to enable Transfer Pak 2\n";
       },
       false, no_attach},
      {"Transfer Pak section of port 4",
       [](session_setup &s) {
         s.extra_arguments = {"--transfer-storage", make_file_storage(s)};
         // Failing to open the port 4 Transfer Pak section gives only the port's message.
         fail_calls(s, "ConfigOpenSection Input-SDL-Control4@2");
       },
       8, message("failed to enable Transfer Pak 4"), false, no_attach},
      {"attaching the input plugin", [](session_setup &s) { fail_calls(s, "CoreAttachPlugin 4"); }, 8,
       message(std::string("failed to attach Input plugin: ") + forced)},
      {"attaching the audio placeholder",
       [](session_setup &s) {
         // With audio set to "dummy", the audio attach is logged with null, which is the call
         // failed here.
         s.audio = "dummy";
         fail_calls(s, "CoreAttachPlugin 3 null");
       },
       8, message(std::string("failed to attach Audio plugin: ") + forced)},
  };
  run_cases(cases);
}

// Registration failures exit with 9 and 10 before EXECUTE; EXECUTE, the smoke run and the merge
// give 11, 12 and 13.
TEST(SessionStartupFailure, RegistrationExecutionAndMerge) {
  const auto not_executed = [](const session_setup &, const std::vector<std::string> &log) {
    EXPECT_FALSE(has_call(log, "CoreDoCommand 5")) << testing::PrintToString(log);
  };
  const std::vector<failure_case> cases = {
      {"frame callback", [](session_setup &s) { fail_calls(s, "CoreDoCommand 15"); }, 9,
       message("failed to register frame callback"), false, not_executed},
      {"media loader", [](session_setup &s) { fail_calls(s, "CoreDoCommand 21"); }, 10,
       message("failed to register media loader"), false, not_executed},
      {"EXECUTE fails", [](session_setup &s) { fail_calls(s, "CoreDoCommand 5"); }, 11,
       message(std::string("execution failed: ") + forced)},
      {"smoke screenshot refused", [](session_setup &s) { fail_calls(s, "CoreDoCommand 16"); }, 12,
       message("frame-controlled smoke run did not complete"), false,
       [](const session_setup &, const std::vector<std::string> &log) {
         // The failed request stops the run at once, on the same frame.
         const std::vector<std::string> commands = calls_of(log, {"CoreDoCommand 16", "CoreDoCommand 6"});
         // The refused screenshot is followed directly by command 6, with no retry of command 16.
         EXPECT_EQ(commands, (std::vector<std::string>{"CoreDoCommand 16 -> fail", "CoreDoCommand 6"}));
       }},
      {"core stops before the frame limit",
       [](session_setup &s) {
         // The fake stops at 10 frames, short of the 50 requested, so the smoke run does not
         // complete.
         s.frame = "50";
         s.environment.push_back("FAKE_MAX_FRAMES=10");
       },
       12, message("frame-controlled smoke run did not complete")},
      {"merging the Transfer Pak saves fails",
       [](session_setup &s) {
         const std::string storage = make_file_storage(s);
         s.extra_arguments = {"--transfer-storage", storage};
         // The save changes size during the run: the merge must not overwrite it.
         s.environment.push_back("FAKE_EXECUTE_APPEND=" + storage + "/slot1.sav");
       },
       13, merge_failed_message()},
      {"merge failure outranks a failed smoke run",
       [](session_setup &s) {
         const std::string storage = make_file_storage(s);
         s.extra_arguments = {"--transfer-storage", storage};
         // The refused screenshot alone would give 12; with the merge also failing, only exit 13
         // and the merge messages may appear.
         s.environment.push_back("FAKE_EXECUTE_APPEND=" + storage + "/slot1.sav");
         fail_calls(s, "CoreDoCommand 16");
       },
       13, merge_failed_message()},
  };
  run_cases(cases);
}

// Exit codes 15 to 17; none of these runs reaches EXECUTE.
TEST(SessionStartupFailure, ChannelAndThreads) {
  const auto not_executed = [](const session_setup &, const std::vector<std::string> &log) {
    EXPECT_FALSE(has_call(log, "CoreDoCommand 5")) << testing::PrintToString(log);
  };
#if defined(__GLIBC__)
  // The thread-start cases are added only when building against glibc; elsewhere only the channel
  // case runs.
  const bool threads_can_be_broken = true;
#else
  const bool threads_can_be_broken = false;
#endif
  // Not const, so the glibc-only cases can be appended; here the channel path lies in a folder
  // that does not exist.
  std::vector<failure_case> cases = {
      {"remote media channel in a missing folder",
       [](session_setup &s) { ASSERT_TRUE(use_memory_mode(s, s.scratch.path("missing/media.ipc"))); }, 15,
       [](const session_setup &s) {
         return "N64 Runtime: failed to open remote media IPC " + s.scratch.path("missing/media.ipc") + "\n";
       },
       false, not_executed},
  };
  if (threads_can_be_broken) {
    cases.push_back({"pause guard thread cannot start",
                     [](session_setup &s) {
                       ASSERT_TRUE(use_memory_mode(s, s.scratch.path("media.ipc")));
                       s.environment.push_back("FAKE_BREAK_THREADS=1");
                     },
                     16, message("could not start remote media pause guard"), false, not_executed});
    cases.push_back({"stop-request monitor thread cannot start",
                     [](session_setup &s) {
                       // Only the stop-request file is given, without memory mode, so the
                       // stop-request monitor is the thread expected to fail.
                       s.extra_arguments = {"--stop-request-file", s.scratch.path("stop.req")};
                       s.environment.push_back("FAKE_BREAK_THREADS=1");
                     },
                     17, message("could not start stop-request monitor"), false, not_executed});
  }
  run_cases(cases);
}

}  // namespace
}  // namespace session_test
