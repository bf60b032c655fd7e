// The state callback (emulator state and screenshot outcomes) and the
// client's screenshot request served by the frame callback.
#include <gtest/gtest.h>

#include <string>

#include "n64_runtime/remote_media_ipc.h"
#include "tests/n64_frame/frame_fixture.h"

namespace {

constexpr auto screenshot_captured = static_cast<m64p_core_param>(12);

std::int32_t channel_screenshot_state() {
  remote_media_header h{};
  EXPECT_EQ(tessarin_n64_runtime_remote_media_read_header(&h), 0);
  return h.screenshot_state;
}

using StateCallback = FrameCallbackTest;

TEST_F(StateCallback, EmulatorStateIsRecordedAndReported) {
  testing::internal::CaptureStdout();
  state_callback(nullptr, M64CORE_EMU_STATE, M64EMU_RUNNING);
  EXPECT_EQ(state->emulator_state.load(), M64EMU_RUNNING);
  state_callback(nullptr, M64CORE_EMU_STATE, M64EMU_PAUSED);
  EXPECT_EQ(state->emulator_state.load(), M64EMU_PAUSED);
  // Other parameters are ignored.
  state_callback(nullptr, M64CORE_VIDEO_MODE, 2);
  state_callback(nullptr, M64CORE_SPEED_FACTOR, 100);
  EXPECT_EQ(state->emulator_state.load(), M64EMU_PAUSED);
  // Before the session is published (start-up, teardown) only the line.
  g_frontend.store(nullptr);
  state_callback(nullptr, M64CORE_EMU_STATE, M64EMU_STOPPED);
  EXPECT_EQ(state->emulator_state.load(), M64EMU_PAUSED);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "N64 Runtime STATE: emulator=2\n"
            "N64 Runtime STATE: emulator=3\n"
            "N64 Runtime STATE: emulator=1\n");
}

TEST_F(StateCallback, ScreenshotOutcomeGoesToTheNoticeAndTheClient) {
  open_channel();
  ASSERT_EQ(tessarin_n64_runtime_remote_media_request_screenshot(), 0);
  frame(1, 10);
  ASSERT_EQ(commands_of(M64CMD_TAKE_NEXT_SCREENSHOT).size(), 1u);
  EXPECT_EQ(channel_screenshot_state(), remote_media_screenshot_taken);
  EXPECT_EQ(tessarin_n64_runtime_remote_media_screenshot_result(), 0);  // not yet

  state_callback(nullptr, screenshot_captured, 1);
  EXPECT_EQ(state->screenshot_result.load(), 1);
  EXPECT_EQ(tessarin_n64_runtime_remote_media_screenshot_result(), 1);

  ASSERT_EQ(tessarin_n64_runtime_remote_media_request_screenshot(), 0);
  frame(2, 20);
  state_callback(nullptr, screenshot_captured, 0);
  EXPECT_EQ(state->screenshot_result.load(), -1);
  EXPECT_EQ(tessarin_n64_runtime_remote_media_screenshot_result(), -1);
  // The next frame consumes the outcome (no window to show it on).
  frame(3, 30);
  EXPECT_EQ(state->screenshot_result.load(), 0);
  EXPECT_EQ(state->notice.window_id, 0u);
}

TEST_F(StateCallback, RefusedScreenshotCommandFailsTheClientRequestAtOnce) {
  open_channel();
  g_world.screenshot_results = {M64ERR_INVALID_STATE};
  ASSERT_EQ(tessarin_n64_runtime_remote_media_request_screenshot(), 0);
  frame(1, 10);
  EXPECT_EQ(commands_of(M64CMD_TAKE_NEXT_SCREENSHOT).size(), 1u);
  EXPECT_EQ(tessarin_n64_runtime_remote_media_screenshot_result(), -1);
  // Without a request nothing is asked of the core.
  frame(2, 20);
  EXPECT_EQ(commands_of(M64CMD_TAKE_NEXT_SCREENSHOT).size(), 1u);
}

TEST_F(StateCallback, OutcomeWithoutAnOpenChannelLeavesTheHandshakeAlone) {
  // The process has a channel with a taken request, but the session does not
  // own it: the outcome must not be written there.
  open_channel();
  ASSERT_EQ(tessarin_n64_runtime_remote_media_request_screenshot(), 0);
  ASSERT_EQ(tessarin_n64_runtime_remote_media_take_screenshot_request(), 1);
  state->remote_media_open = false;
  state_callback(nullptr, screenshot_captured, 1);
  EXPECT_EQ(state->screenshot_result.load(), 1);
  EXPECT_EQ(channel_screenshot_state(), remote_media_screenshot_taken);

  // Without a published session the outcome goes nowhere.
  state->screenshot_result.store(0);
  state->remote_media_open = true;
  g_frontend.store(nullptr);
  state_callback(nullptr, screenshot_captured, 1);
  EXPECT_EQ(state->screenshot_result.load(), 0);
  EXPECT_EQ(channel_screenshot_state(), remote_media_screenshot_taken);
}

TEST_F(StateCallback, ClientRequestIsNotServedWithoutAnOpenChannel) {
  open_channel();
  state->remote_media_open = false;
  ASSERT_EQ(tessarin_n64_runtime_remote_media_request_screenshot(), 0);
  frame(1, 10);
  EXPECT_TRUE(commands_of(M64CMD_TAKE_NEXT_SCREENSHOT).empty());
  EXPECT_EQ(channel_screenshot_state(), remote_media_screenshot_requested);
}

// The core names each controller's pak as a ROM starts; a controller given
// a cart that got nothing is told once on standard error, whatever else the
// core and the plugins say.
using CoreMessages = FrameCallbackTest;

TEST_F(CoreMessages, ACartThatGotNoPakIsToldOncePerController) {
  static char core[] = "Core";
  static char input[] = "Input";
  const auto unplugged = [](int controller) {
    return "N64 Runtime: controller " + std::to_string(controller) +
           " was given a Game Boy cart, but the core plugged nothing into it: the cart does not reach the game "
           "(the core offers the Transfer Pak only to ROMs its database lists)\n";
  };
  const auto say = [&](char *context, const char *message) { debug_callback(context, M64MSG_INFO, message); };
  state->options.transfer_storage = "storage";
  state->media_session.ready[0] = 1;
  state->media_session.ready[2] = 1;

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  say(core, "Game controller 0 (Standard controller) has nothing plugged in");
  say(core, "Game controller 0 (Standard controller) has nothing plugged in");  // a reset says it again
  say(core, "Game controller 1 (Standard controller) has nothing plugged in");  // no cart there
  say(core, "Game controller 2 (Standard controller) has a Memory pak plugged in");
  say(input, "Game controller 2 (Standard controller) has nothing plugged in");
  say(core, "Game controller 2 (Standard controller) has nothing plugged in yet");
  say(core, "Game controller 2 has nothing plugged in");
  say(core, "Game controller 9 (Standard controller) has nothing plugged in");
  say(core, "Game controller 2 (Standard controller) has nothing plugged in");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), unplugged(1) + unplugged(3));
  // Every message is still printed as it came.
  EXPECT_NE(out.find("Core INFO: Game controller 0 (Standard controller) has nothing plugged in\n"), std::string::npos);
  EXPECT_NE(out.find("Input INFO: Game controller 2 (Standard controller) has nothing plugged in\n"),
            std::string::npos);

  // No carts handed out (no storage folder), or no session published.
  state->options.transfer_storage = nullptr;
  state->cart_unplugged_told[0] = false;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  say(core, "Game controller 0 (Standard controller) has nothing plugged in");
  state->options.transfer_storage = "storage";
  g_frontend.store(nullptr);
  say(core, "Game controller 0 (Standard controller) has nothing plugged in");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
