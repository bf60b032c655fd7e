// The 30-per-second capture into the media channel and its statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "n64_runtime/remote_media_ipc.h"
#include "tests/n64_frame/frame_fixture.h"

namespace {

constexpr std::uint64_t t0 = 1000000;

struct published_frame {
  int result = 0;
  std::uint32_t width = 0, height = 0, format = 0, bytes = 0;
  std::vector<unsigned char> pixels = std::vector<unsigned char>(stream_frame_bytes);
};

published_frame read_published(std::uint32_t *last) {
  published_frame f;
  std::uint64_t age = 0;
  f.result = tessarin_n64_runtime_remote_media_read_video(last, f.pixels.data(), f.pixels.size(), &f.width,
                                                          &f.height, &f.format, &f.bytes, &age);
  return f;
}

std::uint32_t published_count() {
  remote_media_header h{};
  EXPECT_EQ(tessarin_n64_runtime_remote_media_read_header(&h), 0);
  return h.video_frame;
}

// The channel's copy of the statistics must be the record's, and the
// capture outcomes must add up.
void expect_metrics_consistent(const producer_metrics &m) {
  producer_metrics shared{};
  ASSERT_EQ(tessarin_n64_runtime_remote_media_read_producer_metrics(&shared), 0);
  EXPECT_EQ(std::memcmp(&shared, &m, sizeof m), 0);
  EXPECT_EQ(m.capture_attempts, m.frames_published + m.capture_failures);
  EXPECT_EQ(m.frames_published, published_count());
}

const unsigned char *stream_pixel(const std::vector<unsigned char> &frame, int x, int y) {
  return frame.data() + (static_cast<std::size_t>(y) * 640u + static_cast<std::size_t>(x)) * 3u;
}

class Capture : public FrameCallbackTest {
 protected:
  void SetUp() override {
    FrameCallbackTest::SetUp();
    open_channel();
  }
};

TEST_F(Capture, TwiceSizedPictureFillsTheStreamFrame) {
  g_world.width = 320;
  g_world.height = 240;
  frame(1, 10, t0);
  std::uint32_t last = 0;
  const published_frame f = read_published(&last);
  ASSERT_EQ(f.result, 1);
  EXPECT_EQ(f.width, 640u);
  EXPECT_EQ(f.height, 480u);
  EXPECT_EQ(f.format, 1u);
  EXPECT_EQ(f.bytes, stream_frame_bytes);
  // Stream pixel (x, y) is picture pixel (x/2, y/2), bytes in their order.
  for (const auto &[x, y] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 0}, {639, 479}, {321, 117}}) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(stream_pixel(f.pixels, x, y)[c], picture_byte(x / 2, y / 2, c)) << x << "," << y << " byte " << c;
    }
  }
  EXPECT_EQ(state->metrics.frames_published, 1u);
  expect_metrics_consistent(state->metrics);
}

// Rows arrive padded to the GL pack alignment; every alignment the reader
// can report gives the same published picture.
class CaptureAlignment : public Capture, public ::testing::WithParamInterface<int> {};

TEST_P(CaptureAlignment, PaddedRowsAreLetterboxedLikeAPackedPicture) {
  g_world.pack_alignment = GetParam();
  g_world.width = 321;  // 963 bytes a row: padded under every alignment above 1
  g_world.height = 120;
  frame(1, 10, t0);
  std::uint32_t last = 0;
  const published_frame f = read_published(&last);
  ASSERT_EQ(f.result, 1);

  std::vector<unsigned char> packed = packed_picture(321, 120);
  std::vector<unsigned char> expected(stream_frame_bytes);
  ASSERT_EQ(tessarin_n64_runtime_scale_stream_frame(packed.data(), 321, 120, 3 * 321, expected.data()), 0);
  EXPECT_EQ(f.pixels, expected);
  // Wider than 4:3: black bands above and below.
  EXPECT_EQ(stream_pixel(f.pixels, 320, 0)[0], 0);
  EXPECT_EQ(stream_pixel(f.pixels, 320, 479)[1], 0);
  EXPECT_EQ(stream_pixel(f.pixels, 0, 240)[0], picture_byte(0, 120 * (240 - 120) / 239, 0));
  expect_metrics_consistent(state->metrics);
}

INSTANTIATE_TEST_SUITE_P(Alignments, CaptureAlignment, ::testing::Values(1, 2, 4, 8));

TEST_F(Capture, PictureSizeChangesBetweenCapturesAreFollowed) {
  std::uint32_t last = 0;
  std::uint64_t capacity = 0;
  std::uint64_t now = t0;
  for (const auto &[w, h] : std::vector<std::pair<int, int>>{{320, 240}, {640, 480}, {160, 120}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    g_world.width = w;
    g_world.height = h;
    frame(1, 10, now);
    now += 40000;
    const published_frame f = read_published(&last);
    ASSERT_EQ(f.result, 1);
    // Any 4:3 picture fills the frame: pixel (x, y) comes from (x*w/640, y*h/480).
    EXPECT_EQ(stream_pixel(f.pixels, 639, 479)[0], picture_byte(639 * w / 640, 479 * h / 480, 0));
    EXPECT_EQ(stream_pixel(f.pixels, 100, 50)[2], picture_byte(100 * w / 640, 50 * h / 480, 2));
    // The read-back buffer only grows.
    EXPECT_GE(state->raw_capacity, capacity);
    EXPECT_GE(state->raw_capacity, static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 3u);
    capacity = state->raw_capacity;
  }
  EXPECT_EQ(state->metrics.frames_published, 3u);
  expect_metrics_consistent(state->metrics);
}

// A capture at t0 puts the next due time at t0 + 33,333; a callback `delay`
// after that capture then captures or not and moves the grid.
struct grid_case {
  const char *name;
  std::uint64_t delay_us;
  bool captures;
  std::uint64_t next_due;  // relative to t0
};

void PrintTo(const grid_case &c, std::ostream *os) { *os << c.name; }

class CaptureGrid : public Capture, public ::testing::WithParamInterface<grid_case> {};

TEST_P(CaptureGrid, SecondCallbackFollowsTheGrid) {
  const grid_case &c = GetParam();
  frame(1, 10, t0);
  ASSERT_EQ(state->next_capture_us, t0 + 33333);
  frame(2, 20, t0 + c.delay_us);
  EXPECT_EQ(state->metrics.capture_attempts, c.captures ? 2u : 1u);
  EXPECT_EQ(state->metrics.frames_published, c.captures ? 2u : 1u);
  EXPECT_EQ(state->next_capture_us, t0 + c.next_due);
  EXPECT_EQ(g_world.size_queries, c.captures ? 2 : 1);
  expect_metrics_consistent(state->metrics);
}

INSTANTIATE_TEST_SUITE_P(
    Cadence, CaptureGrid,
    ::testing::Values(grid_case{"TenMsLaterWaits", 10000, false, 33333},
                      grid_case{"JustBeforeDueWaits", 33332, false, 33333},
                      grid_case{"ExactlyDueCaptures", 33333, true, 66666},
                      grid_case{"FortyMsLaterStaysOnGrid", 40000, true, 66666},
                      grid_case{"LastInstantOfPeriodStaysOnGrid", 66665, true, 66666},
                      grid_case{"WholePeriodLateReanchors", 66666, true, 99999},
                      grid_case{"EightyMsLaterReanchors", 80000, true, 113333}),
    [](const ::testing::TestParamInfo<grid_case> &param_info) { return std::string(param_info.param.name); });

TEST_F(Capture, IntervalStatisticsCountEveryCallback) {
  frame(1, 10, t0);
  frame(2, 20, t0 + 10000);
  frame(3, 30, t0 + 40000);
  EXPECT_EQ(state->metrics.frame_callbacks, 3u);
  EXPECT_EQ(state->metrics.interval_count, 2u);
  EXPECT_EQ(state->metrics.interval_sum_us, 40000u);
  EXPECT_EQ(state->metrics.interval_max_us, 30000u);

  // A clock that steps back measures no interval but restarts from there.
  frame(4, 40, t0 + 20000);
  EXPECT_EQ(state->metrics.interval_count, 2u);
  EXPECT_EQ(state->last_callback_us, t0 + 20000);
  frame(5, 50, t0 + 25000);
  EXPECT_EQ(state->metrics.interval_count, 3u);
  EXPECT_EQ(state->metrics.interval_sum_us, 45000u);

  // A gap beyond 32 bits is summed whole but clamped as the maximum.
  const std::uint64_t gap = 5000000000u;
  frame(6, 60, t0 + 25000 + gap);
  EXPECT_EQ(state->metrics.interval_sum_us, 45000u + gap);
  EXPECT_EQ(state->metrics.interval_max_us, 4294967295u);
  EXPECT_EQ(state->metrics.frame_callbacks, 6u);
  expect_metrics_consistent(state->metrics);
}

TEST_F(Capture, ReadBackAndPublishAreTimedBetweenTheirOwnClockReadings) {
  // Clock readings of a capturing callback: now, then around the read-back,
  // then around the scale-and-write.
  g_world.us_script = {t0, t0 + 100, t0 + 900, t0 + 1000, t0 + 1250};
  frame(1, 10);
  g_world.us_script = {t0 + 10000};  // no capture: one reading only
  frame(2, 20);
  g_world.us_script = {t0 + 40000, t0 + 40100, t0 + 45100, t0 + 45200, t0 + 45300};
  frame(3, 30);
  EXPECT_TRUE(g_world.us_script.empty());

  const producer_metrics &m = state->metrics;
  EXPECT_EQ(m.readback_count, 2u);
  EXPECT_EQ(m.readback_sum_us, 800u + 5000u);
  EXPECT_EQ(m.readback_max_us, 5000u);
  EXPECT_EQ(m.publish_count, 2u);
  EXPECT_EQ(m.publish_sum_us, 250u + 100u);
  EXPECT_EQ(m.publish_max_us, 250u);
  EXPECT_EQ(m.interval_sum_us, 40000u);
  expect_metrics_consistent(m);
}

// Every due frame of a broken capture counts one failure and publishes
// nothing; emulation goes on.
struct failure_case {
  const char *name;
  int width, height;
  int readback_width, readback_height;
  int alignment;
  bool reads_back;
};

void PrintTo(const failure_case &c, std::ostream *os) { *os << c.name; }

class CaptureFailure : public Capture, public ::testing::WithParamInterface<failure_case> {};

TEST_P(CaptureFailure, CountsAFailureOnEveryDueFrame) {
  const failure_case &c = GetParam();
  g_world.width = c.width;
  g_world.height = c.height;
  g_world.readback_width = c.readback_width;
  g_world.readback_height = c.readback_height;
  g_world.pack_alignment = c.alignment;
  frame(1, 10, t0);
  frame(2, 20, t0 + 10000);  // not due
  frame(3, 30, t0 + 40000);

  const producer_metrics &m = state->metrics;
  EXPECT_EQ(m.capture_attempts, 2u);
  EXPECT_EQ(m.capture_failures, 2u);
  EXPECT_EQ(m.frames_published, 0u);
  EXPECT_EQ(g_world.readbacks, c.reads_back ? 2 : 0);
  EXPECT_EQ(m.readback_count, c.reads_back ? 2u : 0u);
  EXPECT_EQ(m.publish_count, c.reads_back ? 2u : 0u);
  std::uint32_t last = 0;
  EXPECT_EQ(read_published(&last).result, 0);
  expect_metrics_consistent(m);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CaptureFailure,
    ::testing::Values(failure_case{"NoPicture", 0, 0, 0, 0, 4, false},
                      failure_case{"NoHeight", 320, 0, 0, 0, 4, false},
                      failure_case{"TooWide", 8193, 240, 0, 0, 4, false},
                      failure_case{"TooTall", 320, 8193, 0, 0, 4, false},
                      failure_case{"WidthChangedAtReadBack", 320, 240, 640, 240, 4, true},
                      failure_case{"HeightChangedAtReadBack", 320, 240, 320, 480, 4, true},
                      failure_case{"NoGlAlignment", 320, 240, 0, 0, 0, false},
                      failure_case{"AlignmentThree", 320, 240, 0, 0, 3, false},
                      failure_case{"AlignmentSixteen", 320, 240, 0, 0, 16, false}),
    [](const ::testing::TestParamInfo<failure_case> &param_info) { return std::string(param_info.param.name); });

#ifndef _WIN32
// Another process cuts the channel's file short. The access that finds it
// out (the frame callback's own, or the audio export's on a plugin thread)
// loses the channel; the frame callback says so once and captures nothing
// more, while the frames go on. (Windows refuses to shorten a mapped file.)
class CaptureLoss : public Capture, public ::testing::WithParamInterface<bool> {};

TEST_P(CaptureLoss, IsSaidOnceAndEndsTheCapture) {
  const bool audio_first = GetParam();
  frame(1, 10, t0);
  ASSERT_EQ(state->metrics.frames_published, 1u);
  std::filesystem::resize_file(scratch.path("media.bin"), 0);
  testing::internal::CaptureStderr();
  if (audio_first) {
    const unsigned char packet[4] = {};
    tessarin_n64_runtime_remote_media_audio_pcm(packet, sizeof packet, 48000, 2);
  }
  frame(2, 50, t0 + 40000);
  const int readbacks_after_loss = g_world.readbacks;
  for (unsigned i = 3; i < 10; ++i) {
    frame(i, 50 + 40 * i, t0 + 40000 * i);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "N64 Runtime REMOTE MEDIA: remote media channel lost\n");
  EXPECT_TRUE(state->remote_media_lost);
  // The frame's first touch of the channel (its look for a screenshot
  // request) finds the loss, so not even that frame is read back.
  EXPECT_EQ(g_world.readbacks, readbacks_after_loss) << "captures went on after the loss";
  EXPECT_EQ(g_world.readbacks, 1);
  EXPECT_EQ(state->last_frame, 9u);
  EXPECT_EQ(std::filesystem::file_size(scratch.path("media.bin")), 0u);
}

INSTANTIATE_TEST_SUITE_P(Finder, CaptureLoss, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &param_info) {
                           return std::string(param_info.param ? "AudioExport" : "FrameCallback");
                         });
#endif

TEST_F(FrameCallbackTest, WithoutAChannelNothingIsReadBackOrCounted) {
  frame(1, 10, t0);
  frame(2, 20, t0 + 40000);
  EXPECT_EQ(g_world.size_queries + g_world.readbacks, 0);
  const producer_metrics zero{};
  EXPECT_EQ(std::memcmp(&state->metrics, &zero, sizeof zero), 0);
  EXPECT_EQ(state->next_capture_us, 0u);
  EXPECT_EQ(state->last_frame, 2u);
}

TEST_F(FrameCallbackTest, NothingHappensWithoutAPublishedSession) {
  open_channel();
  g_frontend.store(nullptr);
  frame(7, 10, t0);
  EXPECT_EQ(state->last_frame, 0u);
  EXPECT_EQ(g_world.size_queries, 0);
  EXPECT_EQ(state->metrics.frame_callbacks, 0u);
}

}  // namespace
