// When the frame callback ends a run: the smoke-run frame limit with its
// screenshot, the stop signal, refused commands and a lost STOP.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "n64_runtime/options.h"
#include "tests/n64_frame/frame_fixture.h"

namespace {

struct step {
  unsigned frame;
  std::uint64_t ms;
  bool signal = false;  // stop signal raised before this frame
};

struct expected_command {
  m64p_command command;
  unsigned frame;
  std::uint64_t ms;
};

struct end_case {
  const char *name;
  bool interactive;
  std::uint32_t limit;
  std::vector<m64p_error> screenshot_results;
  std::vector<m64p_error> stop_results;
  std::vector<step> steps;
  std::vector<expected_command> expected;
  bool stop_dispatched;
  bool screenshot_requested;
  const char *status;  // standard output
};

constexpr m64p_error ok = M64ERR_SUCCESS;
constexpr m64p_error refused = M64ERR_INVALID_STATE;
constexpr m64p_command stop = M64CMD_STOP;
constexpr m64p_command shot = M64CMD_TAKE_NEXT_SCREENSHOT;

std::vector<step> frames(unsigned first, unsigned last, std::uint64_t first_ms) {
  std::vector<step> out;
  for (unsigned f = first; f <= last; ++f) {
    out.push_back({f, first_ms + (f - first) * 16u});
  }
  return out;
}

std::vector<step> with_signal_at(std::vector<step> steps, unsigned frame) {
  for (step &s : steps) {
    s.signal = s.signal || s.frame == frame;
  }
  return steps;
}

void PrintTo(const end_case &c, std::ostream *os) { *os << c.name; }

class EndOfRun : public FrameCallbackTest, public ::testing::WithParamInterface<end_case> {};

TEST_P(EndOfRun, CommandsFollowTheFrames) {
  const end_case &c = GetParam();
  state->options.interactive = c.interactive;
  state->options.frame = c.limit;
  g_world.screenshot_results.assign(c.screenshot_results.begin(), c.screenshot_results.end());
  g_world.stop_results.assign(c.stop_results.begin(), c.stop_results.end());

  testing::internal::CaptureStdout();
  for (const step &s : c.steps) {
    if (s.signal) {
      g_stop_requested.store(1);
    }
    frame(s.frame, s.ms);
  }
  const std::string out = testing::internal::GetCapturedStdout();

  std::vector<std::string> got;
  for (const fake_command &cmd : g_world.commands) {
    got.push_back(std::to_string(cmd.command) + "@" + std::to_string(cmd.frame) + "/" + std::to_string(cmd.ms));
  }
  std::vector<std::string> want;
  for (const expected_command &cmd : c.expected) {
    want.push_back(std::to_string(cmd.command) + "@" + std::to_string(cmd.frame) + "/" + std::to_string(cmd.ms));
  }
  EXPECT_EQ(got, want) << "command@frame/ms; STOP is " << stop << ", screenshot " << shot;
  EXPECT_EQ(state->stop_dispatched, c.stop_dispatched);
  EXPECT_EQ(state->smoke_screenshot_requested, c.screenshot_requested);
  EXPECT_EQ(out, c.status);
}

const char *const none = "";

INSTANTIATE_TEST_SUITE_P(
    Runs, EndOfRun,
    ::testing::Values(
        // A smoke run asks for its screenshot at the limit and stops right after.
        end_case{"SmokeRunScreenshotThenStop", false, 120, {}, {}, frames(117, 124, 1000),
                 {{shot, 120, 1048}, {stop, 121, 1064}}, true, true,
                 "N64 Runtime STATUS: requested screenshot at frame 120\n"},
        // Frame indices that jump: the first frame at or past the limit asks,
        // the first one past it stops.
        end_case{"SmokeRunSkippedFrames", false, 120, {}, {}, {{100, 1000}, {125, 1016}, {126, 1032}, {127, 1048}},
                 {{shot, 125, 1016}, {stop, 126, 1032}}, true, true,
                 "N64 Runtime STATUS: requested screenshot at frame 125\n"},
        end_case{"SmokeRunFrameOneStopsAtTwo", false, 1, {}, {}, frames(0, 3, 1000),
                 {{shot, 1, 1016}, {stop, 2, 1032}}, true, true,
                 "N64 Runtime STATUS: requested screenshot at frame 1\n"},
        // No screenshot coming: STOP at once, whatever it answers.
        end_case{"FailedScreenshotStopsAtOnce", false, 120, {refused}, {}, frames(119, 120, 1000),
                 {{shot, 120, 1016}, {stop, 120, 1016}}, true, false, none},
        end_case{"FailedScreenshotStopRefusedStillEnds", false, 120, {refused}, {refused}, frames(119, 120, 1000),
                 {{shot, 120, 1016}, {stop, 120, 1016}}, true, false, none},
        // Should frames still come, the screenshot is asked for again (the
        // STOP already sent is not repeated before its 500 ms).
        end_case{"FailedScreenshotAskedAgainWhileFramesCome", false, 120, {refused}, {}, frames(120, 122, 1000),
                 {{shot, 120, 1000}, {stop, 120, 1000}, {shot, 121, 1016}}, true, true,
                 "N64 Runtime STATUS: requested screenshot at frame 121\n"},
        // A refused STOP is tried again on each following frame.
        end_case{"SmokeRunRefusedStopRetried", false, 120, {}, {refused, refused}, frames(120, 125, 1000),
                 {{shot, 120, 1000}, {stop, 121, 1016}, {stop, 122, 1032}, {stop, 123, 1048}}, true, true,
                 "N64 Runtime STATUS: requested screenshot at frame 120\n"},
        // An interactive run ignores the frame limit and stops on the signal.
        end_case{"InteractiveIgnoresTheLimit", true, 5, {}, {}, frames(1, 10, 1000), {}, false, false, none},
        end_case{"InteractiveStopSignal", true, 5, {}, {}, with_signal_at(frames(1, 10, 1000), 8),
                 {{stop, 8, 1112}}, true, false, none},
        end_case{"InteractiveRefusedStopRetried", true, 5, {}, {refused, refused},
                 with_signal_at(frames(1, 10, 1000), 4), {{stop, 4, 1048}, {stop, 5, 1064}, {stop, 6, 1080}}, true,
                 false, none},
        // A signal in a smoke run before the limit stops it without a screenshot.
        end_case{"SmokeRunSignalBeforeLimit", false, 120, {}, {}, with_signal_at(frames(50, 53, 1000), 51),
                 {{stop, 51, 1016}}, true, false, none},
        // Frames that keep coming 500 ms after an accepted STOP get it again,
        // every 500 ms, without another message.
        end_case{"InteractiveLostStopReissued", true, 5, {}, {},
                 {{10, 1000, true}, {11, 1200}, {12, 1499}, {13, 1500}, {14, 1700}, {15, 1999}, {16, 2000}},
                 {{stop, 10, 1000}, {stop, 13, 1500}, {stop, 16, 2000}}, true, false, none},
        end_case{"SmokeRunLostStopReissued", false, 120, {}, {},
                 {{120, 1000}, {121, 1016}, {122, 1400}, {123, 1515}, {124, 1516}, {125, 1600}},
                 {{shot, 120, 1000}, {stop, 121, 1016}, {stop, 124, 1516}}, true, true,
                 "N64 Runtime STATUS: requested screenshot at frame 120\n"},
        end_case{"FailedScreenshotLostStopReissued", false, 120, {refused}, {}, {{120, 1000}, {121, 1600}},
                 {{shot, 120, 1000}, {stop, 120, 1000}, {stop, 121, 1600}}, true, false, none}),
    [](const ::testing::TestParamInfo<end_case> &param_info) { return std::string(param_info.param.name); });

}  // namespace
