// The whole viewer against a fake runtime (no core): headless runs, the
// faults of the runtime side, and the window on a private X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/remote_play/viewer_support.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace viewer_test;

// Each test gets a fresh scratch directory holding the ROM file, the session root and any logs, so
// the runtime.out that runtime_out() reads was written by this test's runs alone.
class remote_play_fake : public ::testing::Test {
 protected:
  // Builds the viewer's command line with the fake runtime as --frontend and plain plugin names.
  // The test's own options are appended after the common ones.
  std::vector<std::string> arguments(std::vector<std::string> extra) const {
    // dir_.write returns the written path, so each call rewrites game.z64 with three bytes and
    // passes its path as --rom.
    std::vector<std::string> args = {"--rom", dir_.write("game.z64", "rom"),
                                     "--root", root(),
                                     "--frontend", test_env::program("remote_play_fake_runtime"),
                                     "--core", "core.so", "--video", "video.so", "--input", "input.so",
                                     "--rsp", "rsp.so", "--audio", "dummy"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  static std::string program() { return test_env::program("tessarin_remote_play"); }
  std::string root() const { return dir_.path("session"); }
  // Read fresh on each call, so it holds whatever the fake runtime has written to the session root
  // so far.
  std::string runtime_out() const { return read(root() + "/runtime.out"); }

  // FAKE_RUNTIME_MODE selects the fake runtime's behaviour (play, exit-early, no-channel and so
  // on); SDL_AUDIODRIVER=dummy keeps SDL audio away from real devices. run_limit_ms bounds the
  // run, and timed_out reports when the bound was hit.
  program_result run(const std::string &mode, std::vector<std::string> extra) {
    return run_program_bounded(program(), arguments(std::move(extra)),
                               {"FAKE_RUNTIME_MODE=" + mode, "SDL_AUDIODRIVER=dummy"}, run_limit_ms);
  }

  scratch_dir dir_;
};

// Twenty headless frames while --hold keeps 0x80 pressed, a screenshot asked for at frame 5, and
// one latency line per frame.
TEST_F(remote_play_fake, HeadlessRunShowsFramesSendsTheStateTakesAScreenshotAndStopsTheRuntime) {
  const std::string log = dir_.path("latency.txt");
  const program_result result =
      run("play", {"--headless", "20", "--hold", "0x80", "--screenshot-at", "5", "--latency-log", log});
  // runtime_out() is appended so a failure also shows the fake runtime's side.
  ASSERT_TRUE(result.exited && result.exit_code == 0) << describe_run(result) << runtime_out();
  EXPECT_NE(result.out.find("screenshot saved in " + root() + "/screenshots"), std::string::npos) << result.out;
  // fake.bmp is the file the fake runtime writes into the screenshots folder that the viewer
  // names.
  EXPECT_TRUE(fs::exists(root() + "/screenshots/fake.bmp"));
  EXPECT_NE(result.out.find("shown 20 frames, "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("runtime exit code 0"), std::string::npos) << result.out;
  // Two blank 8 KiB saves went over the pipe; the held A button arrived;
  // the runtime ended on the stop request.
  const std::string out = runtime_out();
  EXPECT_NE(out.find("fake runtime: saves 8192 8192\n"), std::string::npos) << out;
  // The state is printed as five hex digits, so the 0x80 given to --hold appears as 0x00080.
  EXPECT_NE(out.find("fake runtime: state 0x00080\n"), std::string::npos) << out;
  EXPECT_NE(out.find("fake runtime: stop\n"), std::string::npos) << out;
  // One latency line per frame: number, age when read, age when shown.
  const std::string lines = read(log);
  // Counting newlines gives the number of lines, which must equal the 20 frames given to
  // --headless.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 20) << lines;
  unsigned number = 0;
  unsigned long long read_age = 0, shown_age = 0;
  // Only the first line is parsed, since sscanf stops after the three fields.
  ASSERT_EQ(std::sscanf(lines.c_str(), "%u %llu %llu", &number, &read_age, &shown_age), 3) << lines;
  EXPECT_GE(number, 1u);
  // Both ages are taken from the same frame, and showing comes after reading, so the shown age can
  // never be the smaller one.
  EXPECT_GE(shown_age, read_age);
}

// Table-driven: each fault mode must end the viewer with its own exit status, print its message
// and leave a known line in runtime.out.
TEST_F(remote_play_fake, RuntimeFaultsEndTheViewerWithTheirOwnStatusAndMessage) {
  struct fault {
    const char *mode;
    std::vector<std::string> extra;
    int status;
    const char *message;  // on standard error, or standard output for status 0
    const char *runtime_says;
  };
  // Examples: in exit-early the runtime quits with 7 after taking the saves, and the viewer exits
  // 4. In no-channel, after 1500 ms the viewer exits 5 and still sends stop. In ignore-stop, 1000
  // ms of ignored stop gives 3. A failed screenshot is not fatal (status 0).
  const fault faults[] = {
      {"exit-early", {}, 4, "the runtime ended by itself with exit code 7", "saves 8192 8192"},
      {"no-channel", {"--channel-timeout-ms", "1500"}, 5, "did not appear within 1500 ms", "fake runtime: stop"},
      {"ignore-stop", {"--stop-timeout-ms", "1000"}, 3, "ignored the stop request for 1000 ms and was ended",
       "state 0x00000"},
      {"screenshot-fails", {"--screenshot-at", "2"}, 0, "screenshot failed", "screenshot failed"},
  };
  for (const fault &f : faults) {
    SCOPED_TRACE(f.mode);
    std::vector<std::string> extra = f.extra;
    // --headless 10 goes after the case's own options, so every mode runs ten frames at most.
    extra.insert(extra.end(), {"--headless", "10"});
    const program_result result = run(f.mode, extra);
    // !timed_out means the viewer ended by itself and was not cut off by run_limit_ms.
    EXPECT_TRUE(result.exited && !result.timed_out) << describe_run(result);
    EXPECT_EQ(result.exit_code, f.status) << describe_run(result);
    // Status 0 puts the message on standard output; every failing status puts it on standard
    // error.
    const std::string &stream = f.status == 0 ? result.out : result.err;
    EXPECT_NE(stream.find(f.message), std::string::npos) << describe_run(result);
    EXPECT_NE(runtime_out().find(f.runtime_says), std::string::npos) << runtime_out();
  }
}

TEST_F(remote_play_fake, SessionThatCannotStartOrABadCommandLineIsReported) {
  // --frontend names a path that was never created, so the runtime cannot start, and the viewer
  // exits 2.
  const program_result missing = run_program_bounded(
      program(), {"--rom", "r", "--root", root(), "--frontend", dir_.path("nothing"), "--headless", "1"},
      {}, run_limit_ms);
  EXPECT_TRUE(missing.exited && missing.exit_code == 2) << describe_run(missing);
  // What failed is said; no empty runtime.err is pointed at.
  EXPECT_NE(missing.err.find("cannot start the runtime " + dir_.path("nothing") + ": No such file or directory"),
            std::string::npos)
      << missing.err;
  EXPECT_EQ(missing.err.find("runtime.err"), std::string::npos) << missing.err;
  // Cart and save paths that do not exist also give status 2, the same as a runtime that cannot
  // start. They are given as a pair because a lone cart is a command-line error.
  const program_result bad_cart =
      run("play", {"--cart1", dir_.path("none.gbc"), "--save1", dir_.path("none.sav"), "--headless", "1"});
  EXPECT_TRUE(bad_cart.exited && bad_cart.exit_code == 2) << describe_run(bad_cart);
  EXPECT_NE(bad_cart.err.find("cannot read cart"), std::string::npos) << bad_cart.err;
  // Without --rom the command line itself is rejected with status 1, before any session exists.
  const program_result usage = run_program_bounded(program(), {"--headless", "1"}, {}, run_limit_ms);
  EXPECT_TRUE(usage.exited && usage.exit_code == 1) << describe_run(usage);
  EXPECT_NE(usage.err.find("--rom is required"), std::string::npos) << usage.err;
}

// The fake runtime's process id, once it said it.
std::string runtime_pid(const std::string &runtime_out) {
  // Returns "" until the fake has printed its pid line, so callers can test for empty.
  const std::string tag = "fake runtime: pid ";
  const std::size_t at = runtime_out.find(tag);
  if (at == std::string::npos) return "";
  // With no newline after the tag, find gives npos, the length wraps to a huge value, and substr
  // takes the rest of the text.
  return runtime_out.substr(at + tag.size(), runtime_out.find('\n', at) - at - tag.size());
}

// True while the process runs (a zombie has ended).
bool process_alive(const std::string &pid) {
  // In /proc/<pid>/stat the state letter comes two characters after the last ')'. rfind is used
  // because the command name inside the parentheses may itself contain ')'. Text with no ')'
  // counts as an ended process.
  const std::string stat = read("/proc/" + pid + "/stat");
  const std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z' && stat[paren + 2] != 'X';
}

// Polls every 20 ms until the process is no longer alive. Returns false only if it is still
// running when limit_ms runs out; a 5000 ms limit allows about 250 polls.
bool ends_within(const std::string &pid, unsigned limit_ms) {
  const std::uint64_t end = platform::ticks_ms() + limit_ms;
  while (process_alive(pid)) {
    if (platform::ticks_ms() >= end) return false;
    platform::sleep_ms(20);
  }
  return true;
}

// SIGTERM or SIGINT runs the viewer's usual stop path: the stop request,
// the runtime's clean end, status 0. SIGKILL leaves nothing to run it, and
// the runtime still goes with the viewer, even one that ignores SIGTERM.
TEST_F(remote_play_fake, SignalsEndTheHeadlessViewerAndNeverLeaveTheRuntime) {
  struct ending {
    const char *signal;  // for kill(1); "KILL" kills the viewer outright
    const char *mode;
  };
  // TERM and INT use play mode and must go through the clean stop. KILL uses ignore-stop, so the
  // runtime ends even though it would not honour a stop request.
  for (const ending &e : {ending{"TERM", "play"}, ending{"INT", "play"}, ending{"KILL", "ignore-stop"}}) {
    SCOPED_TRACE(e.signal);
    // Clearing the root removes the previous case's runtime.out, so neither the pid nor the stop
    // line found afterwards comes from an earlier case.
    fs::remove_all(root());
    // The huge frame count keeps the viewer running until it gets a signal.
    background_program viewer(program(), arguments({"--headless", "100000000"}),
                              {std::string("FAKE_RUNTIME_MODE=") + e.mode, "SDL_AUDIODRIVER=dummy"});
    // By the first frame the fake runtime is running and has printed its pid.
    ASSERT_TRUE(viewer.wait_for_output("first frame", run_limit_ms)) << viewer.err();
    const std::string pid = runtime_pid(runtime_out());
    ASSERT_FALSE(pid.empty()) << runtime_out();
    ASSERT_TRUE(process_alive(pid));
    if (std::string(e.signal) == "KILL") {
      viewer.kill();
    } else {
      // The signal is sent through /bin/kill by name, as -TERM or -INT.
      ASSERT_EQ(run_program("/bin/kill", {std::string("-") + e.signal, std::to_string(viewer.id())}).exit_code, 0);
    }
    const program_result result = viewer.finish(run_limit_ms);
    ASSERT_FALSE(result.timed_out) << describe_run(result);
    if (std::string(e.signal) == "KILL") {
      // A viewer killed outright does not exit normally, so exited is false and no status is
      // checked.
      EXPECT_FALSE(result.exited);
    } else {
      EXPECT_TRUE(result.exited && result.exit_code == 0) << describe_run(result) << runtime_out();
      EXPECT_NE(result.out.find("runtime exit code 0"), std::string::npos) << result.out;
      EXPECT_NE(runtime_out().find("fake runtime: stop\n"), std::string::npos) << runtime_out();
    }
    // In every case the runtime must end within 5 s after its viewer, whether the viewer stopped
    // cleanly or was killed.
    EXPECT_TRUE(ends_within(pid, 5000)) << "the runtime outlived its viewer";
  }
}

// A stop-request file and a media.ipc left in the root before start must not stop the new session:
// all ten frames are still shown and the status is 0.
TEST_F(remote_play_fake, StaleStopRequestOfAnEarlierSessionDoesNotEndTheNextOne) {
  fs::create_directories(root());
  dir_.write("session/stop.request", "S64STOP1\n");
  dir_.write("session/media.ipc", "old");
  const program_result result = run("play", {"--headless", "10"});
  EXPECT_TRUE(result.exited && result.exit_code == 0) << describe_run(result) << runtime_out();
  EXPECT_NE(result.out.find("shown 10 frames"), std::string::npos) << result.out;
}

// The window: the frame turned right way up, the overlay, keys and a game
// controller reaching the runtime, and closing it.
class remote_play_fake_window : public remote_play_fake {
 protected:
  // GTEST_SKIP in SetUp skips the test body when the X tools are missing.
  void SetUp() override {
    const std::string missing = x_display::missing_tools();
    if (!missing.empty()) GTEST_SKIP() << "missing " << missing;
  }
  // The viewer runs on an 800x600 private display with a preloaded joystick shim. The shim reads
  // its commands from joystick.script and confirms each one in joystick.log.
  x_display::window_program_options window_options() const {
    x_display::window_program_options options;
    options.program = program();
    options.arguments = arguments({});
    options.environment = {"FAKE_RUNTIME_MODE=play", "SDL_AUDIODRIVER=dummy",
                           "LD_PRELOAD=" + test_env::library("n64_menu_joystick_shim"),
                           "TESSARIN_TEST_JOYSTICK_SCRIPT=" + dir_.path("joystick.script"),
                           "TESSARIN_TEST_JOYSTICK_LOG=" + dir_.path("joystick.log"),
                           // The preloaded library comes before the sanitizer runtime.
                           "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
    options.title = window_title;
    options.display_width = 800;
    options.display_height = 600;
    options.wait_limit_ms = wait_limit_ms;
    return options;
  }
  // The fake's frame as the viewer must show it: its channel rows 240..479
  // (blue) on top.
  static test_image::image turned_frame() {
    test_image::image frame;
    frame.width = 640;
    frame.height = 480;
    frame.pixels.resize(640u * 480u * 3u);
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        // Byte index = (y * 640 + x) * 3 + channel. For example, y = 0 and x = 1 give byte 5, the
        // third byte of the second pixel.
        frame.pixels[(static_cast<std::size_t>(y) * 640u + static_cast<std::size_t>(x)) * 3u + (y < 240 ? 2 : 0)] =
            255;
      }
    }
    return frame;
  }
  // Appends a joystick script line and waits until the viewer applied it.
  void joystick(const std::string &line) {
    const std::string script = read(dir_.path("joystick.script"));
    dir_.write("joystick.script", script + line + "\n");
    ASSERT_TRUE(wait_for_text(dir_.path("joystick.log"), "ok " + line + "\n", wait_limit_ms))
        << read(dir_.path("joystick.log"));
  }
};

TEST_F(remote_play_fake_window, ShowsTheFrameTurnedTakesKeysAndPadAndCloses) {
  // The script must exist and be empty before the viewer starts, so the shim starts with no
  // commands.
  dir_.write("joystick.script", "");
  x_display::window_program viewer(window_options());
  ASSERT_TRUE(viewer.ready()) << viewer.failure();
  std::string difference;
  ASSERT_TRUE(viewer.wait_screen(turned_frame(), &difference, wait_limit_ms)) << difference << viewer.failure();

  // F3 lays the statistics over the frame's top rows, and takes them away.
  viewer.keys({"F3"}, 50);
  test_image::image screen;
  std::string error;
  // The frame is centred on the display: left = (800 - 640) / 2 = 80 and top = (600 - 480) / 2 =
  // 60.
  const int left = (800 - 640) / 2, top = (600 - 480) / 2;
  bool overlay = false;
  // Up to 100 grabs, 50 ms apart, give the overlay about 5 s to appear.
  for (int i = 0; i < 100 && !overlay; ++i) {
    ASSERT_TRUE(test_image::grab_display(viewer.display(), &screen, &error)) << error;
    // The overlay counts as shown when fewer than half of the 640x40 top band (12,800 of 25,600
    // pixels) are still pure blue.
    overlay = test_image::count_colour(screen, {0, 0, 255}, left, top, left + 640, top + 40) < 640 * 40 / 2;
    platform::sleep_ms(50);
  }
  EXPECT_TRUE(overlay) << "no statistics over the frame";
  viewer.keys({"F3"}, 50);
  // A second F3 removes the overlay, so the screen must match the bare frame again.
  EXPECT_TRUE(viewer.wait_screen(turned_frame(), &difference, wait_limit_ms)) << difference;

  // Held keys reach the runtime as the controller state: Start and A.
  viewer.xdotool({"keydown", "Return"});
  // Return is Start, bit 4, giving 0x00010. Adding Shift_L sets A, bit 7, giving 0x00090.
  EXPECT_TRUE(wait_for_text(root() + "/runtime.out", "state 0x00010\n", wait_limit_ms)) << runtime_out();
  viewer.xdotool({"keydown", "Shift_L"});
  EXPECT_TRUE(wait_for_text(root() + "/runtime.out", "state 0x00090\n", wait_limit_ms)) << runtime_out();
  // Both keys are released so that the next states come from the pad alone.
  viewer.xdotool({"keyup", "Return", "keyup", "Shift_L"});
  // A game controller: its A button and the left stick pushed left.
  ASSERT_NO_FATAL_FAILURE(joystick("attach"));
  ASSERT_NO_FATAL_FAILURE(joystick("button 0 0 1"));
  // The pad's A button, pressed through the shim, sets bit 7 again, giving 0x00080.
  EXPECT_TRUE(wait_for_text(root() + "/runtime.out", "state 0x00080\n", wait_limit_ms)) << runtime_out();
  ASSERT_NO_FATAL_FAILURE(joystick("axis 0 0 -32768"));
  // The stick pushed fully left adds bit 15 while A is still held: 0x08000 | 0x00080 = 0x08080.
  EXPECT_TRUE(wait_for_text(root() + "/runtime.out", "state 0x08080\n", wait_limit_ms)) << runtime_out();

  // F12 asks for a screenshot; the outcome is told.
  viewer.keys({"F12"}, 50);
  EXPECT_TRUE(wait_for_text(root() + "/runtime.out", "fake runtime: screenshot saved", wait_limit_ms))
      << runtime_out();

  // close_window returns an empty string when the window was closed without trouble.
  ASSERT_EQ(close_window(viewer), "");
  const program_result result = viewer.finish(run_limit_ms);
  EXPECT_TRUE(result.exited && result.exit_code == 0) << describe_run(result) << runtime_out();
  EXPECT_NE(result.out.find("screenshot saved in"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("runtime exit code 0"), std::string::npos) << result.out;
  EXPECT_NE(runtime_out().find("fake runtime: stop\n"), std::string::npos) << runtime_out();
}

// A viewer in its window ended by SIGTERM or SIGINT stops its session as
// closing the window does.
TEST_F(remote_play_fake_window, SignalsEndTheWindowedViewerCleanly) {
  for (const char *signal : {"TERM", "INT"}) {
    SCOPED_TRACE(signal);
    // Each signal gets a fresh root and an empty script, so output from the previous case cannot
    // satisfy the checks.
    fs::remove_all(root());
    dir_.write("joystick.script", "");
    x_display::window_program viewer(window_options());
    ASSERT_TRUE(viewer.ready()) << viewer.failure();
    std::string difference;
    ASSERT_TRUE(viewer.wait_screen(turned_frame(), &difference, wait_limit_ms)) << difference << viewer.failure();
    const std::string pid = runtime_pid(runtime_out());
    ASSERT_FALSE(pid.empty()) << runtime_out();
    // The viewer's pid is taken from its window through xdotool, and the trailing newline and
    // spaces are stripped before it goes to kill.
    const program_result window_pid = viewer.xdotool({"getwindowpid", viewer.window()});
    std::string viewer_pid = window_pid.out;
    while (!viewer_pid.empty() && (viewer_pid.back() == '\n' || viewer_pid.back() == ' ')) viewer_pid.pop_back();
    ASSERT_FALSE(viewer_pid.empty()) << describe_run(window_pid);
    ASSERT_EQ(run_program("/bin/kill", {std::string("-") + signal, viewer_pid}).exit_code, 0);
    const program_result result = viewer.finish(run_limit_ms);
    EXPECT_TRUE(result.exited && result.exit_code == 0) << describe_run(result) << runtime_out();
    EXPECT_NE(runtime_out().find("fake runtime: stop\n"), std::string::npos) << runtime_out();
    // Like closing the window, the signal must end the runtime too, within 5 s.
    EXPECT_TRUE(ends_within(pid, 5000)) << "the runtime outlived its viewer";
  }
}

}  // namespace
