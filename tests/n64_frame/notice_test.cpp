// The window-title notice of screenshot outcomes, on real SDL windows.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "n64_runtime/remote_media_ipc.h"
#include "tests/n64_frame/frame_fixture.h"

namespace {

constexpr auto screenshot_captured = static_cast<m64p_core_param>(12);

class Notice : public FrameCallbackTest {
 protected:
  static void SetUpTestSuite() { video_ready = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }
  // SDL_Quit, not SDL_QuitSubSystem: only it closes SDL's D-Bus connection.
  static void TearDownTestSuite() { SDL_Quit(); }

  void SetUp() override {
    FrameCallbackTest::SetUp();
    ASSERT_TRUE(video_ready) << "SDL video: " << SDL_GetError() << " (run under xvfb-run)";
  }

  void TearDown() override {
    if (context != nullptr) {
      SDL_GL_MakeCurrent(nullptr, nullptr);
      SDL_GL_DeleteContext(context);
    }
    for (SDL_Window *w : windows) {
      if (w != nullptr) {
        SDL_DestroyWindow(w);
      }
    }
    FrameCallbackTest::TearDown();
  }

  SDL_Window *window(const char *title, Uint32 flags = 0) {
    SDL_Window *w = SDL_CreateWindow(title, 0, 0, 64, 64, SDL_WINDOW_HIDDEN | flags);
    // Under Wine SDL's video starts without a display; only windows fail.
    EXPECT_NE(w, nullptr) << SDL_GetError() << " (run under xvfb-run)";
    windows.push_back(w);
    return w;
  }

  // A window whose GL context is current on this thread: the one the frame
  // callback puts its notices on.
  SDL_Window *gl_window(const char *title) {
    SDL_Window *w = window(title, SDL_WINDOW_OPENGL);
    if (w == nullptr) {
      return nullptr;
    }
    context = SDL_GL_CreateContext(w);
    EXPECT_NE(context, nullptr) << SDL_GetError();
    return context != nullptr && SDL_GL_MakeCurrent(w, context) == 0 ? w : nullptr;
  }

  static std::string title(SDL_Window *w) { return SDL_GetWindowTitle(w); }

  static inline bool video_ready = false;
  std::vector<SDL_Window *> windows;
  SDL_GLContext context = nullptr;
};

TEST_F(Notice, SecondOutcomeKeepsTheFirstSavedTitleAndExpiresFromItself) {
  SDL_Window *w = gl_window("Game");
  ASSERT_NE(w, nullptr);

  state_callback(nullptr, screenshot_captured, 1);
  frame(1, 10000);
  EXPECT_EQ(title(w), "Game - SCREENSHOT SAVED");
  EXPECT_EQ(state->screenshot_result.load(), 0);

  state_callback(nullptr, screenshot_captured, 0);
  frame(2, 11000);
  EXPECT_EQ(title(w), "Game - SCREENSHOT FAILED");

  frame(3, 12999);  // 2 s after the first, but not after the second
  EXPECT_EQ(title(w), "Game - SCREENSHOT FAILED");
  frame(4, 13000);
  EXPECT_EQ(title(w), "Game");
  EXPECT_EQ(state->notice.window_id, 0u);

  // Idle again: a later frame leaves a title set by someone else alone.
  SDL_SetWindowTitle(w, "Game 2");
  frame(5, 20000);
  EXPECT_EQ(title(w), "Game 2");
}

TEST_F(Notice, OutcomeWithoutACurrentWindowIsConsumedSilently) {
  SDL_Window *w = window("Game");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(SDL_GL_GetCurrentWindow(), nullptr);
  state_callback(nullptr, screenshot_captured, 1);
  frame(1, 10000);
  EXPECT_EQ(state->screenshot_result.load(), 0);
  EXPECT_EQ(state->notice.window_id, 0u);
  EXPECT_EQ(title(w), "Game");
}

TEST_F(Notice, RefusedClientScreenshotShowsFailed) {
  SDL_Window *w = gl_window("Game");
  ASSERT_NE(w, nullptr);
  open_channel();
  g_world.screenshot_results = {M64ERR_INVALID_STATE};
  ASSERT_EQ(tessarin_n64_runtime_remote_media_request_screenshot(), 0);
  frame(1, 10000);
  EXPECT_EQ(title(w), "Game - SCREENSHOT FAILED");
}

TEST_F(Notice, MovingToAnotherWindowPutsTheFirstTitleBack) {
  SDL_Window *a = window("First");
  SDL_Window *b = window("Second");
  ASSERT_TRUE(a != nullptr && b != nullptr);
  screenshot_notice notice{};
  tessarin_n64_screenshot_notice_show(&notice, a, true, 100);
  EXPECT_EQ(title(a), "First - SCREENSHOT SAVED");
  EXPECT_EQ(notice.window_id, SDL_GetWindowID(a));
  EXPECT_EQ(notice.restore_at_ms, 2100u);

  tessarin_n64_screenshot_notice_show(&notice, b, false, 500);
  EXPECT_EQ(title(a), "First");
  EXPECT_EQ(title(b), "Second - SCREENSHOT FAILED");
  EXPECT_EQ(notice.window_id, SDL_GetWindowID(b));
  EXPECT_STREQ(notice.saved_title, "Second");
  EXPECT_EQ(notice.restore_at_ms, 2500u);

  // A null window changes nothing.
  tessarin_n64_screenshot_notice_show(&notice, nullptr, true, 900);
  EXPECT_EQ(notice.window_id, SDL_GetWindowID(b));
  EXPECT_EQ(notice.restore_at_ms, 2500u);
}

TEST_F(Notice, LongTitlesAreCutNotOverflowed) {
  const std::string long_title(300, 'T');
  SDL_Window *w = window(long_title.c_str());
  ASSERT_NE(w, nullptr);
  screenshot_notice notice{};
  tessarin_n64_screenshot_notice_show(&notice, w, true, 0);
  EXPECT_EQ(std::string(notice.saved_title), long_title.substr(0, 255));
  EXPECT_EQ(title(w), long_title.substr(0, 255) + " - SCREENSHOT SAVED");
}

TEST_F(Notice, ClosedWindowExpiresQuietly) {
  SDL_Window *w = gl_window("Game");
  ASSERT_NE(w, nullptr);
  state_callback(nullptr, screenshot_captured, 1);
  frame(1, 10000);
  ASSERT_NE(state->notice.window_id, 0u);
  SDL_GL_MakeCurrent(nullptr, nullptr);
  SDL_DestroyWindow(w);
  windows.back() = nullptr;
  frame(2, 12000);
  EXPECT_EQ(state->notice.window_id, 0u);
}

// The default hooks: SDL clocks and the pack alignment of the current GL
// context (4 unless changed), so a capture goes through.
TEST_F(Notice, DefaultHooksCaptureWithTheCurrentGlContext) {
  ASSERT_NE(gl_window("Game"), nullptr);
  open_channel();
  tessarin_n64_runtime_frame_callback_set_hooks(nullptr);
  g_world.pack_alignment = 4;  // what the fake plugin pads to; GL's default
  frame_callback(1);
  EXPECT_EQ(state->metrics.frames_published, 1u);
  EXPECT_EQ(state->metrics.capture_failures, 0u);
  EXPECT_NE(state->last_callback_us, 0u);
}

}  // namespace
