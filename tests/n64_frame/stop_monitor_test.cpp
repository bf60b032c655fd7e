// The stop-request monitor, the remote media pause guard and the thread
// wrapper, on real threads against a fake core whose state the test drives.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "m64p_types.h"
#include "n64_runtime/runtime_thread.h"
#include "n64_runtime/session_state.h"
#include "n64_runtime/stop_monitor.h"
#include "tests/support/scratch_dir.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The core as the background threads see it: commands from any thread.
struct fake_core {
  std::atomic<int> stops{0};
  std::atomic<int> resumes{0};
  std::atomic<int> refuse_stops{0};    // how many of the next STOPs to refuse
  std::atomic<int> refuse_resumes{0};  // likewise for RESUME
  std::atomic<frontend_state *> session{nullptr};
  std::mutex mutex;
  std::vector<clock_type::time_point> stop_times;  // of accepted and refused STOPs
};
// fake_do_command is a plain function pointer with no context of its own, so it reaches the
// fixture's fake core through this pointer. SetUp sets it before any thread starts, and TearDown
// clears it only after finish() has joined both threads.
fake_core *g_core = nullptr;

// Uses up one refusal if any are left and reports whether it did. compare_exchange_weak reloads
// `left` when it fails, so a competing decrement or a spurious failure just goes round again.
// Example: with 3 stored, successive calls return true, true, true, then false, leaving 0.
bool take_refusal(std::atomic<int> *refusals) {
  int left = refusals->load();
  while (left > 0 && !refusals->compare_exchange_weak(left, left - 1)) {
  }
  // `left` is the value seen just before the successful decrement, or 0 when nothing was taken, so
  // this is true exactly when a refusal was spent.
  return left > 0;
}

// Stands in for core_do_command and ignores the integer and pointer arguments. A STOP is counted
// and timed before the refusal is checked, so refused STOPs show up in both stops and stop_times.
m64p_error fake_do_command(m64p_command command, int, void *) {
  if (command == M64CMD_STOP) {
    {
      std::lock_guard<std::mutex> lock(g_core->mutex);
      // The monitor thread appends here while the test thread reads the vector, so both sides take
      // core.mutex.
      g_core->stop_times.push_back(clock_type::now());
    }
    g_core->stops.fetch_add(1);
    return take_refusal(&g_core->refuse_stops) ? M64ERR_INVALID_STATE : M64ERR_SUCCESS;
  }
  if (command == M64CMD_RESUME) {
    g_core->resumes.fetch_add(1);
    if (take_refusal(&g_core->refuse_resumes)) {
      return M64ERR_INVALID_STATE;
    }
    // The real core reports the state change through the state callback.
    g_core->session.load()->emulator_state.store(M64EMU_RUNNING);
    return M64ERR_SUCCESS;
  }
  // Any command other than STOP and RESUME is rejected, so a stray command surfaces as an error
  // result rather than a silent success.
  return M64ERR_INPUT_INVALID;
}

// Polls until `done` holds; false after a generous deadline.
bool eventually(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  // The deadline is fixed once. `done` is then checked every 2 ms until it holds or the limit
  // passes.
  const auto deadline = clock_type::now() + limit;
  while (!done()) {
    if (clock_type::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Gives a polling thread a few passes; only ever used to show that
// something does NOT happen.
void let_it_poll(int passes_of_25ms) { std::this_thread::sleep_for(std::chrono::milliseconds(25 * passes_of_25ms)); }

// Searching resumes one byte past each hit. The tests use it with whole message lines to show each
// message was printed exactly once.
std::size_t count_of(const std::string &text, const std::string &needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// These are the complete stdout lines the threads are expected to print. Several tests compare the
// whole captured output to a concatenation of them, so any extra line fails the test.
const std::string received = "N64 Runtime: session stop request received\n";
const std::string dispatched = "N64 Runtime: session stop dispatched to Core\n";
const std::string resumed = "N64 Runtime REMOTE MEDIA: paused core resumed\n";

class BackgroundThreads : public ::testing::Test {
 protected:
  // Order matters here. The defaults come first and are then given the stop-file path. The session
  // is initialised from those options, and only then is its command hook replaced by the fake.
  // stop_path is a member, so the c_str pointer held in options stays valid for the whole test.
  void SetUp() override {
    g_core = &core;
    runtime_options_defaults(&options);
    options.stop_request_file = stop_path.c_str();
    state = std::make_unique<frontend_state>();
    frontend_state_init(state.get(), &options);
    state->core.core_do_command = fake_do_command;
    core.session.store(state.get());
    monitor.session = state.get();
    guard.session = state.get();
    // Capture starts here, so everything either thread prints lands in the text that finish()
    // returns.
    testing::internal::CaptureStdout();
  }

  // A test may return without calling finish(). Joining here comes before g_core is cleared,
  // because a running thread could still call fake_do_command.
  void TearDown() override {
    finish();
    g_core = nullptr;
  }

  // An ASSERT inside a helper returns only from the helper, so a failed start stops the setup step
  // but not the test body that called it.
  void start_monitor() {
    ASSERT_EQ(tessarin_n64_runtime_thread_start(&monitor_thread, stop_request_monitor_main, &monitor), 0);
  }
  void start_guard() { ASSERT_EQ(tessarin_n64_runtime_thread_start(&guard_thread, remote_media_guard_main, &guard), 0); }

  // Ends both threads as the main thread does after EXECUTE and returns what
  // they wrote.
  std::string finish() {
    // Tests call finish() themselves and TearDown calls it again. Captured stdout can be collected
    // only once, so later calls return the saved text.
    if (finished) {
      return output;
    }
    finished = true;
    int result = -1;
    // joinable stays 1 from a successful start until the join. Each thread is told to stop through
    // its own stop flag and must then return 0.
    if (monitor_thread.joinable == 1) {
      monitor.stop.exchange(1);
      EXPECT_EQ(tessarin_n64_runtime_thread_join(&monitor_thread, &result), 0);
      EXPECT_EQ(result, 0);
    }
    if (guard_thread.joinable == 1) {
      guard.stop.exchange(1);
      result = -1;
      EXPECT_EQ(tessarin_n64_runtime_thread_join(&guard_thread, &result), 0);
      EXPECT_EQ(result, 0);
    }
    // Ends the capture begun in SetUp. Both threads have been joined by now, so nothing they print
    // can be missed.
    output = testing::internal::GetCapturedStdout();
    return output;
  }

  void write_stop_file(const std::string &bytes) { scratch.write("stop.req", bytes); }

  // scratch must be declared before stop_path, because members are built in declaration order and
  // stop_path's initializer calls scratch.path.
  scratch_dir scratch;
  std::string stop_path = scratch.path("stop.req");
  fake_core core;
  runtime_options options{};
  std::unique_ptr<frontend_state> state;
  stop_request_monitor_context monitor{};
  remote_media_guard_context guard{};
  tessarin_n64_runtime_thread monitor_thread{};
  tessarin_n64_runtime_thread guard_thread{};
  bool finished = false;
  std::string output;
};

// The size is given explicitly because one case holds an embedded zero byte, which a string length
// would cut short.
struct stop_file_case {
  const char *name;
  const char *bytes;  // null: no file at all
  std::size_t size;
};

// gtest calls this to print the parameter, so a failure names the case rather than dumping raw
// bytes.
void PrintTo(const stop_file_case &c, std::ostream *os) { *os << c.name; }

class StopFile : public BackgroundThreads, public ::testing::WithParamInterface<stop_file_case> {};

// A file that is not exactly the request is polled again and again without a
// word; once it becomes the request the core is stopped.
TEST_P(StopFile, OnlyTheExactRequestStopsTheCore) {
  // Whatever the case holds is in place before the monitor starts. The later rewrite to the exact
  // request then shows that the monitor keeps polling a rejected file.
  const stop_file_case &c = GetParam();
  if (c.bytes != nullptr) {
    write_stop_file(std::string(c.bytes, c.size));
  }
  state->emulator_state.store(M64EMU_RUNNING);
  start_monitor();
  // Six passes take 150 ms, and no STOP may be sent in that time for any of these contents.
  let_it_poll(6);
  EXPECT_EQ(core.stops.load(), 0);

  write_stop_file("S64STOP1\n");
  EXPECT_TRUE(eventually([&] { return monitor.dispatched.load() == 1; }));
  EXPECT_EQ(core.stops.load(), 1);
  const std::string out = finish();
  // Even after many polls of a rejected file, the received line appears only once, after the real
  // request.
  EXPECT_EQ(count_of(out, received), 1u) << out;
  EXPECT_EQ(count_of(out, dispatched), 1u) << out;
}

// Each case differs from the nine bytes "S64STOP1\n" in one way: absent, empty, missing the line
// feed, a carriage return added or in place of the line feed, an extra byte or line feed, another
// digit, lower case, or a zero byte inside. The name lambda turns each case's name into the test
// suffix.
INSTANTIATE_TEST_SUITE_P(
    Contents, StopFile,
    ::testing::Values(stop_file_case{"Missing", nullptr, 0}, stop_file_case{"Empty", "", 0},
                      stop_file_case{"NoLineFeed", "S64STOP1", 8},
                      stop_file_case{"CarriageReturnLineFeed", "S64STOP1\r\n", 10},
                      stop_file_case{"TrailingByte", "S64STOP1\nX", 10},
                      stop_file_case{"TwoLineFeeds", "S64STOP1\n\n", 10},
                      stop_file_case{"CarriageReturnInstead", "S64STOP1\r", 9},
                      stop_file_case{"WrongVersion", "S64STOP2\n", 9},
                      stop_file_case{"LowerCase", "s64stop1\n", 9},
                      stop_file_case{"EmbeddedZero", "S64\0TOP1\n", 9}),
    [](const ::testing::TestParamInfo<stop_file_case> &param_info) { return std::string(param_info.param.name); });

// The tenth byte 'x' shows that the length decides, not the line feed: 9 is accepted, while 8 and
// 10 are refused even though the first nine bytes match. A null buffer is refused whatever the
// length.
TEST(StopRequestBytes, ExactlyNineBytesOfTheRequest) {
  const unsigned char request[] = {'S', '6', '4', 'S', 'T', 'O', 'P', '1', '\n', 'x'};
  EXPECT_TRUE(tessarin_n64_runtime_stop_request_valid(request, 9));
  EXPECT_FALSE(tessarin_n64_runtime_stop_request_valid(request, 8));
  EXPECT_FALSE(tessarin_n64_runtime_stop_request_valid(request, 10));
  EXPECT_FALSE(tessarin_n64_runtime_stop_request_valid(nullptr, 9));
}

// A request already on disk is dispatched without waiting for a change. Dispatching also sets
// stop_claimed to 1.
TEST_F(BackgroundThreads, RequestPresentAtStartIsActedOnAtOnce) {
  write_stop_file("S64STOP1\n");
  state->emulator_state.store(M64EMU_RUNNING);
  start_monitor();
  EXPECT_TRUE(eventually([&] { return monitor.dispatched.load() == 1; }));
  EXPECT_EQ(state->stop_claimed.load(), 1);
  EXPECT_EQ(finish(), received + dispatched);
}

// Eight passes (200 ms) while STOPPED produce no STOP and no dispatch. Changing the state alone
// then releases the held request, with no rewrite of the file.
TEST_F(BackgroundThreads, RequestIsHeldWhileTheCoreIsStopped) {
  state->emulator_state.store(M64EMU_STOPPED);
  start_monitor();
  write_stop_file("S64STOP1\n");
  let_it_poll(8);
  EXPECT_EQ(core.stops.load(), 0);
  EXPECT_EQ(monitor.dispatched.load(), 0);

  state->emulator_state.store(M64EMU_RUNNING);
  EXPECT_TRUE(eventually([&] { return monitor.dispatched.load() == 1; }));
  EXPECT_EQ(core.stops.load(), 1);
  EXPECT_EQ(finish(), received + dispatched);
}

// PAUSED counts as a state in which the STOP is sent.
TEST_F(BackgroundThreads, RequestIsDispatchedWhilePaused) {
  write_stop_file("S64STOP1\n");
  state->emulator_state.store(M64EMU_PAUSED);
  start_monitor();
  EXPECT_TRUE(eventually([&] { return monitor.dispatched.load() == 1; }));
  EXPECT_EQ(finish(), received + dispatched);
}

// With three refusals queued, dispatched reaching 1 comes with at least four STOP calls: the three
// refused and the accepted one. Retries and refusals print nothing extra.
TEST_F(BackgroundThreads, RefusedStopIsRetriedAndReportedOnce) {
  core.refuse_stops.store(3);
  write_stop_file("S64STOP1\n");
  state->emulator_state.store(M64EMU_RUNNING);
  start_monitor();
  EXPECT_TRUE(eventually([&] { return monitor.dispatched.load() == 1; }));
  EXPECT_GE(core.stops.load(), 4);
  EXPECT_EQ(state->stop_claimed.load(), 1);
  // Let a quiet re-issue happen too: still one message.
  EXPECT_TRUE(eventually([&] { return core.stops.load() >= 5; }));
  EXPECT_EQ(finish(), received + dispatched);
}

// While stop_claimed is already 1, the monitor sends nothing. After it is cleared, the monitor
// claims it and dispatches once. TearDown collects the output, which this test leaves unchecked.
TEST_F(BackgroundThreads, StopClaimedElsewhereIsNotIssued) {
  state->stop_claimed.store(1);
  write_stop_file("S64STOP1\n");
  state->emulator_state.store(M64EMU_RUNNING);
  start_monitor();
  let_it_poll(6);
  EXPECT_EQ(core.stops.load(), 0);
  // A claim given back after a refusal lets a later pass try.
  state->stop_claimed.store(0);
  EXPECT_TRUE(eventually([&] { return monitor.dispatched.load() == 1; }));
  EXPECT_EQ(core.stops.load(), 1);
}

// A STOP accepted just as emulation starts can be lost: while the core still
// runs or pauses, the monitor asks again every 500 ms, quietly.
TEST_F(BackgroundThreads, LostStopIsReissuedWhileTheCoreRuns) {
  // Waits for at least three STOPs so there are at least two gaps to measure.
  write_stop_file("S64STOP1\n");
  state->emulator_state.store(M64EMU_RUNNING);
  start_monitor();
  ASSERT_TRUE(eventually([&] { return core.stops.load() >= 3; }));
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    // Every gap between consecutive STOPs, the first dispatch included, must be at least 490 ms.
    // That leaves 10 ms of timer slack under the 500 ms period.
    for (std::size_t i = 1; i < core.stop_times.size(); ++i) {
      EXPECT_GE(core.stop_times[i] - core.stop_times[i - 1], std::chrono::milliseconds(490)) << "re-issue " << i;
    }
  }

  state->emulator_state.store(M64EMU_STOPPED);
  let_it_poll(2);  // a pass already past its state check may still send one
  const int settled = core.stops.load();
  // 700 ms in the STOPPED state with no new STOP covers more than one re-issue period.
  let_it_poll(28);
  EXPECT_EQ(core.stops.load(), settled);

  state->emulator_state.store(M64EMU_PAUSED);
  // PAUSED restarts the re-issues without a new received or dispatched line.
  EXPECT_TRUE(eventually([&] { return core.stops.load() > settled; }));
  EXPECT_EQ(finish(), received + dispatched);
}

// Two refusals then an acceptance make exactly three RESUME calls. The fake's RUNNING store is
// what ends the wait, and only the accepted resume prints a line.
TEST_F(BackgroundThreads, GuardResumesAPausedCore) {
  core.refuse_resumes.store(2);
  state->emulator_state.store(M64EMU_PAUSED);
  start_guard();
  EXPECT_TRUE(eventually([&] { return state->emulator_state.load() == M64EMU_RUNNING; }));
  EXPECT_EQ(core.resumes.load(), 3);

  // A running core is left alone; the next pause is undone again.
  let_it_poll(6);
  // A RUNNING core gets no RESUME during 150 ms of polling.
  EXPECT_EQ(core.resumes.load(), 3);
  state->emulator_state.store(M64EMU_PAUSED);
  EXPECT_TRUE(eventually([&] { return state->emulator_state.load() == M64EMU_RUNNING; }));
  EXPECT_EQ(core.resumes.load(), 4);
  // The guard never sends STOP, and each accepted resume prints one line, so two pauses give two
  // lines.
  EXPECT_EQ(core.stops.load(), 0);
  EXPECT_EQ(finish(), resumed + resumed);
}

TEST_F(BackgroundThreads, MonitorAndGuardEndWhenTold) {
  // Neither thread ends on its own; finish() checks both return 0.
  state->emulator_state.store(M64EMU_RUNNING);
  start_guard();
  start_monitor();
  let_it_poll(2);
  // Both threads are still alive after 50 ms, and a running core with no request and no pause
  // makes neither print anything.
  EXPECT_EQ(monitor_thread.joinable, 1);
  EXPECT_EQ(finish(), "");
  EXPECT_EQ(monitor_thread.joinable, 0);
  EXPECT_EQ(guard_thread.joinable, 0);
}

// Returns the incremented value, so starting from 41 the join must hand back 42 and the atomic
// must hold 42.
int add_one(void *argument) {
  auto *value = static_cast<std::atomic<int> *>(argument);
  return value->fetch_add(1) + 1;
}

// Shows that a negative entry result comes back through the join unchanged.
int negative(void *) { return -7; }

TEST(RuntimeThread, ResultOfTheEntryComesBackFromTheJoin) {
  std::atomic<int> value{41};
  tessarin_n64_runtime_thread thread{};
  ASSERT_EQ(tessarin_n64_runtime_thread_start(&thread, add_one, &value), 0);
  EXPECT_EQ(thread.joinable, 1);
  EXPECT_EQ(thread.entry, &add_one);
  EXPECT_EQ(thread.argument, &value);
  int result = 0;
  ASSERT_EQ(tessarin_n64_runtime_thread_join(&thread, &result), 0);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(value.load(), 42);
  EXPECT_EQ(thread.joinable, 0);
  // After a join the record is no longer joinable, so joining it again fails with -1 and leaves
  // result alone.
  EXPECT_EQ(tessarin_n64_runtime_thread_join(&thread, &result), -1);  // already joined

  // A joined record can be started again. A null result pointer is accepted by the join, which
  // still succeeds.
  ASSERT_EQ(tessarin_n64_runtime_thread_start(&thread, negative, nullptr), 0);
  ASSERT_EQ(tessarin_n64_runtime_thread_join(&thread, nullptr), 0);
  ASSERT_EQ(tessarin_n64_runtime_thread_start(&thread, negative, nullptr), 0);
  ASSERT_EQ(tessarin_n64_runtime_thread_join(&thread, &result), 0);
  EXPECT_EQ(result, -7);
}

// A zero-initialised record was never started, so it cannot be joined. A start with a null record
// or a null entry fails and leaves joinable at 0.
TEST(RuntimeThread, MissingPiecesAndNeverStartedRecordsAreRefused) {
  tessarin_n64_runtime_thread thread{};
  EXPECT_EQ(tessarin_n64_runtime_thread_join(&thread, nullptr), -1);
  EXPECT_EQ(tessarin_n64_runtime_thread_join(nullptr, nullptr), -1);
  EXPECT_EQ(tessarin_n64_runtime_thread_start(nullptr, negative, nullptr), -1);
  EXPECT_EQ(tessarin_n64_runtime_thread_start(&thread, nullptr, nullptr), -1);
  EXPECT_EQ(thread.joinable, 0);
  EXPECT_EQ(tessarin_n64_runtime_thread_join(&thread, nullptr), -1);
}

// All three process calls return -1 when given a null argument.
TEST(RuntimeThread, ProcessControlIsUnavailable) {
  EXPECT_EQ(tessarin_n64_runtime_process_start(nullptr), -1);
  EXPECT_EQ(tessarin_n64_runtime_process_poll(nullptr), -1);
  EXPECT_EQ(tessarin_n64_runtime_process_stop(nullptr), -1);
}

}  // namespace
