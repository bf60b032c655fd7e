// How runs end, end to end against the fake core: the frame-controlled
// smoke run, the stop-request file, a stop signal, STOPs the core refuses
// or ignores, and the pause guard of a remote session.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/n64_session/session_harness.h"
#include "tests/transfer_pak/gb_fixture.h"

namespace session_test {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds wait_limit{20000};
const std::string stop_request = "S64STOP1\n";

// The STOP commands of the log, with their timing.
std::vector<std::string> stops(const std::vector<std::string> &log) {
  std::vector<std::string> found;
  for (const std::string &line : log) {
    if (line.compare(0, 15, "CoreDoCommand 6") == 0 && (line.size() == 15 || line[15] == ' ')) {
      found.push_back(line);
    }
  }
  return found;
}

bool refused(const std::string &line) { return line.find(" -> fail") != std::string::npos; }

void expect_ended_by_stop(const program_result &result, const std::vector<std::string> &log) {
  ASSERT_TRUE(result.started);
  ASSERT_FALSE(result.timed_out) << describe_run(result);
  EXPECT_EQ(sanitizer_report(result.err), "") << result.err;
  bool stopped = false;
  for (const std::string &line : log) {
    stopped = stopped || line.compare(0, 18, "Execute end stop f") == 0;
  }
  EXPECT_TRUE(stopped) << "EXECUTE did not end by a STOP\n" << testing::PrintToString(log);
  EXPECT_EQ(teardown_faults(log), "");
}

// A finished run and its call log.
struct stopped_run {
  program_result result;
  std::vector<std::string> log;
};

// Runs the session, which must end by a STOP and exit with `exit_code`.
stopped_run run_to_stop(session_setup &setup, int exit_code, const while_running_fn &while_running = {}) {
  stopped_run run{setup.run(while_running), {}};
  run.log = setup.log();
  expect_ended_by_stop(run.result, run.log);
  EXPECT_EQ(run.result.exit_code, exit_code) << describe_run(run.result);
  return run;
}

// Makes the run interactive, so that only a stop ends it, watching
// `request` (when given) for stop requests.
void make_interactive(session_setup &setup, const std::string &request = "") {
  setup.extra_arguments.push_back("--interactive");
  if (!request.empty()) {
    setup.extra_arguments.insert(setup.extra_arguments.end(), {"--stop-request-file", request});
  }
  setup.environment.push_back("FAKE_MAX_FRAMES=100000");
}

// Successive STOPs at least `min_ms` apart.
void expect_spaced(const std::vector<std::string> &issued, long min_ms) {
  for (std::size_t i = 1; i < issued.size(); ++i) {
    EXPECT_GE(line_ms(issued[i]) - line_ms(issued[i - 1]), min_ms) << issued[i - 1] << " / " << issued[i];
  }
}

std::size_t count_of(const std::string &text, const std::string &needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

TEST(SessionStop, SmokeRunRequestsItsScreenshotThenStops) {
  session_setup setup;
  setup.frame = "5";
  setup.environment.push_back("FAKE_SCREENSHOT_RESULT=1");
  const auto [result, log] = run_to_stop(setup, 0);
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> commands = calls_of(log, {"CoreDoCommand 16", "CoreDoCommand 6"});
  EXPECT_EQ(commands, (std::vector<std::string>{"CoreDoCommand 16", "CoreDoCommand 6"}));
  for (const std::string &line : log) {
    if (line.compare(0, 16, "CoreDoCommand 16") == 0) {
      EXPECT_EQ(line_frame(line), 5) << line;
    }
  }
  ASSERT_EQ(stops(log).size(), 1u);
  EXPECT_EQ(line_frame(stops(log)[0]), 6);
  const std::string out = result.out;
  const std::size_t executing = out.find("N64 Runtime: executing ROM " + setup.rom + "\n");
  const std::size_t running = out.find("N64 Runtime STATE: emulator=2\n");
  const std::size_t requested = out.find("N64 Runtime STATUS: requested screenshot at frame 5\n");
  const std::size_t stopped = out.find("N64 Runtime STATE: emulator=1\n");
  const std::size_t complete = out.find("N64 Runtime: execution complete at frame 6\n");
  ASSERT_NE(complete, std::string::npos) << out;
  EXPECT_LT(executing, running) << out;
  EXPECT_LT(running, requested) << out;
  EXPECT_LT(requested, stopped) << out;
  EXPECT_LT(stopped, complete) << out;
  EXPECT_NE(out.find("Core INFO: fake core started\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Video INFO: fake Video plugin started\n"), std::string::npos) << out;
}

// A smoke run exists to leave its screenshot: a shot the core could not
// write fails the run, though it stopped where it should.
TEST(SessionStop, SmokeRunWhoseScreenshotFailedEndsWith18) {
  session_setup setup;
  setup.frame = "5";
  setup.environment.push_back("FAKE_SCREENSHOT_RESULT=0");
  const auto [result, log] = run_to_stop(setup, 18);
  EXPECT_EQ(result.err, "N64 Runtime: smoke-run screenshot could not be saved\n");
  EXPECT_EQ(result.out.find("execution complete"), std::string::npos) << result.out;
  ASSERT_EQ(stops(log).size(), 1u);
  EXPECT_EQ(line_frame(stops(log)[0]), 6);
}

TEST(SessionStop, SmokeRunRetriesARefusedStopOnEachFrame) {
  session_setup setup;
  setup.frame = "5";
  setup.environment.push_back("FAKE_FAIL=CoreDoCommand 6*2");
  const auto [result, log] = run_to_stop(setup, 0);
  const std::vector<std::string> issued = stops(log);
  ASSERT_EQ(issued.size(), 3u) << testing::PrintToString(log);
  EXPECT_TRUE(refused(issued[0]));
  EXPECT_TRUE(refused(issued[1]));
  EXPECT_FALSE(refused(issued[2]));
  EXPECT_EQ(line_frame(issued[0]), 6);
  EXPECT_EQ(line_frame(issued[1]), 7);
  EXPECT_EQ(line_frame(issued[2]), 8);
  EXPECT_NE(result.out.find("N64 Runtime: execution complete at frame 8\n"), std::string::npos) << result.out;
}

TEST(SessionStop, StopRequestFileEndsAnInteractiveRun) {
  session_setup setup;
  const std::string request = setup.scratch.path("stop.request");
  make_interactive(setup, request);
  const auto [result, log] = run_to_stop(setup, 0, [&](background_program &) {
    ASSERT_TRUE(wait_for_line(setup.log_path, "Execute begin", wait_limit));
    // Near misses are no request.
    for (const std::string &near_miss : {std::string("S64STOP1"), std::string("S64STOP1\r\n"), stop_request + "x"}) {
      gb_fixture::write(request, near_miss);
      std::this_thread::sleep_for(milliseconds(150));
    }
    EXPECT_TRUE(stops(setup.log()).empty()) << "a wrong stop file was taken as a request";
    gb_fixture::write(request, stop_request);
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(stops(log).size(), 1u) << testing::PrintToString(log);
  EXPECT_NE(result.out.find("N64 Runtime: stop-request monitor active at " + request + "\n"), std::string::npos)
      << result.out;
  EXPECT_EQ(count_of(result.out, "N64 Runtime: session stop request received\n"), 1u) << result.out;
  EXPECT_EQ(count_of(result.out, "N64 Runtime: session stop dispatched to Core\n"), 1u) << result.out;
  EXPECT_NE(result.out.find("N64 Runtime: execution complete at frame "), std::string::npos) << result.out;
  // The runtime never touches the request file.
  EXPECT_EQ(gb_fixture::read(request), stop_request);
}

// Session folders may have any name: the request is read by its UTF-8 path.
TEST(SessionStop, StopRequestInANonAsciiFolderEndsTheRun) {
  for (const char *folder : {"J\xC3\xBCrgen", "\xE6\x97\xA5\xE6\x9C\xAC \xE3\x82\xBB\xE3\x83\x83\xE3\x82\xB7\xE3\x83\xA7\xE3\x83\xB3"}) {
    SCOPED_TRACE(folder);
    session_setup setup;
    const std::string request = setup.scratch.path(folder) + "/stop.request";
    std::filesystem::create_directories(utf8_path(setup.scratch.path(folder)));
    make_interactive(setup, request);
    const auto [result, log] = run_to_stop(setup, 0, [&](background_program &) {
      ASSERT_TRUE(wait_for_line(setup.log_path, "Execute begin", wait_limit));
      gb_fixture::write(request, stop_request);
    });
    EXPECT_EQ(count_of(result.out, "N64 Runtime: session stop request received\n"), 1u) << result.out;
  }
}

// A stop path that is a folder (or, where the system has them, a FIFO) is no
// request and must never stall the monitor: a run that ends by itself tears
// down at once.
TEST(SessionStop, StopPathThatIsNoFileNeverStallsTheRun) {
  std::vector<std::string> kinds = {"folder"};
#ifndef _WIN32
  kinds.push_back("fifo");
#endif
  for (const std::string &kind : kinds) {
    SCOPED_TRACE(kind);
    session_setup setup;
    const std::string path = setup.scratch.path("stop." + kind);
    if (kind == "folder") {
      std::filesystem::create_directories(utf8_path(path));
      setup.scratch.write("stop.folder/inside", stop_request);
    } else {
      ASSERT_EQ(run_program("/usr/bin/mkfifo", {path}).exit_code, 0);
    }
    setup.extra_arguments = {"--interactive", "--stop-request-file", path};
    setup.environment.push_back("FAKE_MAX_FRAMES=60");
    setup.limit_ms = 20000;
    const program_result result = setup.run();
    ASSERT_FALSE(result.timed_out) << "the run hung on its stop path\n" << describe_run(result);
    EXPECT_EQ(result.exit_code, 0) << describe_run(result);
    EXPECT_EQ(result.out.find("stop request received"), std::string::npos) << result.out;
    EXPECT_EQ(teardown_faults(setup.log()), "");
  }
}

TEST(SessionStop, RequestBeforeTheFrameLimitFailsTheSmokeRun) {
  session_setup setup;
  const std::string request = setup.scratch.write("stop.request", stop_request);
  setup.frame = "100000";
  setup.extra_arguments = {"--stop-request-file", request};
  const auto [result, log] = run_to_stop(setup, 12);
  EXPECT_EQ(result.err, "N64 Runtime: frame-controlled smoke run did not complete\n");
  // Present before the run, the request waits for the running state: no
  // STOP reached the core before EXECUTE.
  const std::vector<std::string> issued = stops(log);
  ASSERT_EQ(issued.size(), 1u) << testing::PrintToString(log);
  EXPECT_GE(line_frame(issued[0]), 0) << issued[0];
  EXPECT_EQ(find_line(log, "STOP refused: not running"), -1);
  EXPECT_NE(result.out.find("N64 Runtime: session stop dispatched to Core\n"), std::string::npos) << result.out;
}

TEST(SessionStop, MonitorRetriesARefusedStop) {
  session_setup setup;
  make_interactive(setup, setup.scratch.write("stop.request", stop_request));
  setup.environment.push_back("FAKE_FAIL=CoreDoCommand 6*3");
  const auto [result, log] = run_to_stop(setup, 0);
  const std::vector<std::string> issued = stops(log);
  ASSERT_EQ(issued.size(), 4u) << testing::PrintToString(log);
  for (std::size_t i = 0; i < issued.size(); ++i) {
    EXPECT_EQ(refused(issued[i]), i < 3) << issued[i];
  }
  // One attempt per monitor pass, not a burst.
  expect_spaced(issued, 20);
  EXPECT_EQ(count_of(result.out, "N64 Runtime: session stop dispatched to Core\n"), 1u) << result.out;
}

// The core accepts STOP but goes on running: the runtime must ask again,
// every 500 ms, until it ends.
TEST(SessionStop, IgnoredStopRequestIsIssuedAgain) {
  session_setup setup;
  make_interactive(setup, setup.scratch.write("stop.request", stop_request));
  setup.environment.push_back("FAKE_STOP_IGNORE=2");
  const stopped_run run = run_to_stop(setup, 0);
  const std::vector<std::string> issued = stops(run.log);
  ASSERT_EQ(issued.size(), 3u) << testing::PrintToString(run.log);
  expect_spaced(issued, 450);
}

#ifdef _WIN32
// Windows has no signal one process sends another: console Ctrl events
// need a console the windowed runtime does not have, and TerminateProcess
// ends it without running any handler.
constexpr const char *no_stop_signal_on_windows =
    "Windows cannot send SIGTERM to another process (TerminateProcess runs no handler)";
#else
// Runs an interactive session and sends SIGTERM once it executes; it must
// end by a STOP and exit with 0.
stopped_run terminated_run(session_setup &setup) {
  make_interactive(setup);
  return run_to_stop(setup, 0, [&](background_program &child) {
    ASSERT_TRUE(wait_for_line(setup.log_path, "Execute begin", wait_limit));
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_TRUE(child.terminate());
  });
}
#endif

TEST(SessionStop, SignalEndsAnInteractiveRun) {
#ifdef _WIN32
  GTEST_SKIP() << no_stop_signal_on_windows;
#else
  session_setup setup;
  const auto [result, log] = terminated_run(setup);
  EXPECT_TRUE(result.exited) << describe_run(result);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(stops(log).size(), 1u) << testing::PrintToString(log);
  EXPECT_NE(result.out.find("N64 Runtime: execution complete at frame "), std::string::npos) << result.out;
#endif
}

TEST(SessionStop, SignalStopRefusedIsRetriedEachFrame) {
#ifdef _WIN32
  GTEST_SKIP() << no_stop_signal_on_windows;
#else
  session_setup setup;
  setup.environment.push_back("FAKE_FAIL=CoreDoCommand 6*3");
  const stopped_run run = terminated_run(setup);
  const std::vector<std::string> issued = stops(run.log);
  ASSERT_EQ(issued.size(), 4u) << testing::PrintToString(run.log);
  for (std::size_t i = 1; i < issued.size(); ++i) {
    EXPECT_EQ(line_frame(issued[i]), line_frame(issued[i - 1]) + 1) << issued[i];
  }
  EXPECT_FALSE(refused(issued[3]));
#endif
}

TEST(SessionStop, SignalStopIgnoredIsIssuedAgain) {
#ifdef _WIN32
  GTEST_SKIP() << no_stop_signal_on_windows;
#else
  session_setup setup;
  setup.environment.push_back("FAKE_STOP_IGNORE=1");
  const stopped_run run = terminated_run(setup);
  const std::vector<std::string> issued = stops(run.log);
  ASSERT_EQ(issued.size(), 2u) << testing::PrintToString(run.log);
  expect_spaced(issued, 450);
#endif
}

TEST(SessionStop, RequestWhilePausedIsDispatched) {
  session_setup setup;
  const std::string request = setup.scratch.path("stop.request");
  make_interactive(setup, request);
  setup.environment.push_back("FAKE_PAUSE_AT_FRAME=10");
  setup.environment.push_back("FAKE_PAUSE_MAX_MS=30000");
  const auto [result, log] = run_to_stop(setup, 0, [&](background_program &) {
    ASSERT_TRUE(wait_for_line(setup.log_path, "Pause begin", wait_limit));
    gb_fixture::write(request, stop_request);
  });
  EXPECT_GE(find_line(log, "Pause ended by STOP"), 0) << testing::PrintToString(log);
  EXPECT_NE(result.out.find("N64 Runtime STATE: emulator=3\n"), std::string::npos) << result.out;
  // Without a remote media channel nothing resumes the core.
  EXPECT_TRUE(calls_of(log, {"CoreDoCommand 8"}).empty());
}

TEST(SessionStop, PauseGuardResumesARemoteSession) {
  session_setup setup;
  ASSERT_TRUE(use_memory_mode(setup, setup.scratch.path("media.ipc")));
  const std::string request = setup.scratch.path("stop.request");
  make_interactive(setup, request);
  setup.environment.push_back("FAKE_PAUSE_AT_FRAME=10");
  setup.environment.push_back("FAKE_PAUSE_MAX_MS=30000");
  const auto [result, log] = run_to_stop(setup, 0, [&](background_program &) {
    ASSERT_TRUE(wait_for_line(setup.log_path, "Pause ended", wait_limit));
    gb_fixture::write(request, stop_request);
  });
  EXPECT_GE(find_line(log, "Pause ended by RESUME"), 0) << testing::PrintToString(log);
  EXPECT_FALSE(calls_of(log, {"CoreDoCommand 8"}).empty());
  EXPECT_NE(result.out.find("N64 Runtime REMOTE MEDIA: paused core resumed\n"), std::string::npos) << result.out;
}

#ifndef _WIN32
// The frame callbacks counted in the channel's producer statistics, 0 when
// the file cannot be read. (The fakes have no GL context, so no frame is
// captured; the statistics are published on every frame all the same.)
std::uint64_t channel_frames(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::uint64_t frames = 0;
  file.seekg(56);
  file.read(reinterpret_cast<char *>(&frames), sizeof frames);
  return file ? frames : 0;
}

// Another process cuts the media channel's file short while the runtime
// streams into it: the runtime says so once, stops publishing, and the run
// goes on until the client's stop request, to a normal end and teardown.
// (Windows refuses to shorten a mapped file.)
TEST(SessionStop, ALostMediaChannelLeavesTheRunToEndNormally) {
  session_setup setup;
  const std::string media = setup.scratch.path("media.ipc");
  ASSERT_TRUE(use_memory_mode(setup, media));
  const std::string request = setup.scratch.path("stop.request");
  make_interactive(setup, request);
  std::uint64_t frames_before_cut = 0;
  const auto [result, log] = run_to_stop(setup, 0, [&](background_program &) {
    ASSERT_TRUE(wait_for_line(setup.log_path, "Execute begin", wait_limit));
    const auto deadline = std::chrono::steady_clock::now() + wait_limit;
    while (channel_frames(media) < 3 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    frames_before_cut = channel_frames(media);
    std::filesystem::resize_file(media, 0);
    // The emulation runs on for a while after the loss.
    std::this_thread::sleep_for(milliseconds(400));
    gb_fixture::write(request, stop_request);
  });
  EXPECT_GE(frames_before_cut, 3u);
  EXPECT_EQ(count_of(result.err, "N64 Runtime REMOTE MEDIA: remote media channel lost\n"), 1u) << result.err;
  EXPECT_EQ(count_of(result.err, "\n"), 1u) << "other complaints: " << result.err;
  EXPECT_EQ(count_of(result.out, "N64 Runtime: session stop request received\n"), 1u) << result.out;
  EXPECT_NE(result.out.find("N64 Runtime: execution complete at frame "), std::string::npos) << result.out;
  EXPECT_EQ(std::filesystem::file_size(media), 0u) << "the lost channel was written to";
}
#endif

}  // namespace
}  // namespace session_test
