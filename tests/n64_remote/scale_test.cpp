// The frame scaler: its letterbox geometry, its argument checks, and its
// output against a plain loop over the rule on random sizes and strides.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "n64_runtime/remote_media_ipc.h"

namespace {

TEST(StreamFrameGeometry, Table) {
  struct row {
    int width, height;
    stream_frame_geometry expected;
  };
  const row rows[] = {
      {320, 240, {0, 0, 640, 480}},    {640, 480, {0, 0, 640, 480}},   {1024, 768, {0, 0, 640, 480}},
      {640, 240, {0, 120, 640, 240}},  {1920, 1080, {0, 60, 640, 360}}, {240, 480, {200, 0, 240, 480}},
      {1, 8192, {319, 0, 1, 480}},     {1, 481, {319, 0, 1, 480}},      {1, 480, {319, 0, 1, 480}},
      {8192, 1, {0, 239, 640, 1}},     {1, 1, {80, 0, 480, 480}},       {641, 480, {0, 0, 640, 479}},
      {8192, 8192, {80, 0, 480, 480}}, {3, 2, {0, 27, 640, 426}},
  };
  for (const row &r : rows) {
    const stream_frame_geometry g = tessarin_n64_runtime_stream_frame_geometry(r.width, r.height);
    EXPECT_EQ(g.x0, r.expected.x0) << r.width << "x" << r.height;
    EXPECT_EQ(g.y0, r.expected.y0) << r.width << "x" << r.height;
    EXPECT_EQ(g.width, r.expected.width) << r.width << "x" << r.height;
    EXPECT_EQ(g.height, r.expected.height) << r.width << "x" << r.height;
  }
}

TEST(ScaleStreamFrameArguments, Rejected) {
  std::vector<unsigned char> source(16 * (3 * 16 + 7), 1);
  std::vector<unsigned char> out(stream_frame_bytes, 0xEE);
  struct row {
    int width, height, stride;
  };
  const row rows[] = {{16, 16, 3 * 16 + 8}, {16, 16, 3 * 16 - 1}, {0, 16, 0},     {16, 0, 48},
                      {8193, 1, 3 * 8193}, {1, 8193, 3},          {-1, 16, 48},   {16, 16, -48}};
  for (const row &r : rows) {
    EXPECT_EQ(tessarin_n64_runtime_scale_stream_frame(source.data(), r.width, r.height, r.stride, out.data()), -1)
        << r.width << "x" << r.height << " stride " << r.stride;
  }
  EXPECT_EQ(tessarin_n64_runtime_scale_stream_frame(nullptr, 16, 16, 48, out.data()), -1);
  EXPECT_EQ(tessarin_n64_runtime_scale_stream_frame(source.data(), 16, 16, 48, nullptr), -1);
  EXPECT_EQ(out, std::vector<unsigned char>(stream_frame_bytes, 0xEE));
  EXPECT_EQ(tessarin_n64_runtime_scale_stream_frame(source.data(), 16, 16, 3 * 16 + 7, out.data()), 0);
}

// The rule written out the straightforward way.
std::vector<unsigned char> reference(const std::vector<unsigned char> &source, int width, int height, int stride) {
  std::vector<unsigned char> out(stream_frame_bytes, 0);
  int w, h, x0, y0;
  if (640L * height < 480L * width) {
    w = 640;
    h = std::max(1, static_cast<int>(640L * height / width));
    x0 = 0;
    y0 = (480 - h) / 2;
  } else if (480L * width < height) {
    w = 1;
    x0 = 319;
    h = 480;
    y0 = 0;
  } else {
    w = static_cast<int>(480L * width / height);
    x0 = (640 - w) / 2;
    h = 480;
    y0 = 0;
  }
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const long sx = static_cast<long>(i) * width / w;
      const long sy = static_cast<long>(j) * height / h;
      for (int c = 0; c < 3; ++c) {
        out[static_cast<std::size_t>((y0 + j) * 1920 + (x0 + i) * 3 + c)] =
            source[static_cast<std::size_t>(sy * stride + sx * 3 + c)];
      }
    }
  }
  return out;
}

void expect_like_reference(std::mt19937 &random, int width, int height, int stride) {
  // Exactly as many bytes as the picture needs: the last row has no padding,
  // so a read past it shows up under AddressSanitizer.
  std::vector<unsigned char> source(static_cast<std::size_t>(height - 1) * stride + 3u * width);
  for (unsigned char &b : source) b = static_cast<unsigned char>(random());
  std::vector<unsigned char> out(stream_frame_bytes, 0xEE);  // the bars must be cleared
  ASSERT_EQ(tessarin_n64_runtime_scale_stream_frame(source.data(), width, height, stride, out.data()), 0);
  ASSERT_TRUE(out == reference(source, width, height, stride)) << width << "x" << height << " stride " << stride;
}

class ScaleStreamFrame : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (tessarin_n64_runtime_scale_stream_frame_limit_path(GetParam()) != GetParam()) {
      tessarin_n64_runtime_scale_stream_frame_allow_shuffles(true);
      GTEST_SKIP() << "the processor lacks path " << GetParam();
    }
  }
  void TearDown() override { tessarin_n64_runtime_scale_stream_frame_allow_shuffles(true); }
};

// Portable, SSSE3, AVX2 and AVX-512 VBMI, each where the processor has it.
INSTANTIATE_TEST_SUITE_P(Paths, ScaleStreamFrame,
                         ::testing::Values(stream_scaler_portable, stream_scaler_ssse3, stream_scaler_avx2,
                                           stream_scaler_avx512_vbmi));

TEST_P(ScaleStreamFrame, MatchesThePlainLoop) {
  std::mt19937 random(20261216);
  const int fixed[][2] = {{320, 240}, {640, 480}, {1024, 768}, {1920, 1080}, {640, 240},  {240, 480}, {1, 1},
                          {1, 8192},  {8192, 1},  {2, 1},      {1, 2},       {160, 120},  {641, 481}, {8192, 3},
                          {200, 240}, {319, 240}, {5, 240},    {4, 240},     {1, 240},    {9, 240},   {1, 200},
                          {3, 200},   {6, 1},     {11, 1},     {42, 1},      {43, 1},     {3200, 3},  {3360, 3},
                          {4000, 3},  {5440, 3},  {6000, 3},   {800, 600},   {2560, 1440}};
  for (const auto &size : fixed) {
    expect_like_reference(random, size[0], size[1], 3 * size[0]);
    expect_like_reference(random, size[0], size[1], 3 * size[0] + 7);
  }
  std::uniform_int_distribution<int> small(1, 1200);
  std::uniform_int_distribution<int> padding(0, 7);
  for (int n = 0; n < 60; ++n) {
    const int width = small(random);
    const int height = small(random);
    expect_like_reference(random, width, height, 3 * width + padding(random));
  }
}

// Each path serves the sizes it is for, and falls back where it cannot:
// too narrow a picture or source row, or too steep a downscale.
TEST_P(ScaleStreamFrame, TakesItsPathWhereItCan) {
  const int path = GetParam();
  struct row {
    int width, height;
    int expected[4];  // by limit: portable, SSSE3, AVX2, AVX-512 VBMI
  };
  const row rows[] = {
      {640, 480, {0, 0, 0, 0}},    // same width: row copies
      {320, 240, {0, 1, 2, 2}},    // upscale: lane shuffles
      {1024, 768, {0, 1, 2, 3}},   // downscale
      {1920, 1080, {0, 1, 2, 3}},  // downscale 3:1
      {5, 240, {0, 0, 0, 0}},      // source row under 16 bytes
      {6, 400, {0, 1, 1, 1}},      // picture of 7 pixels: under a 32-byte chunk
      {42, 600, {0, 1, 2, 2}},     // downscale from a source row under 128 bytes
      {43, 600, {0, 1, 2, 3}},     // the same from 129 bytes
      {4000, 3, {0, 0, 0, 3}},     // past 5:1
      {6000, 3, {0, 0, 0, 0}},     // past 8:1
  };
  std::vector<unsigned char> out(stream_frame_bytes);
  for (const row &r : rows) {
    std::vector<unsigned char> source(static_cast<std::size_t>(r.height) * 3u * r.width, 7);
    ASSERT_EQ(tessarin_n64_runtime_scale_stream_frame(source.data(), r.width, r.height, 3 * r.width, out.data()), 0);
    EXPECT_EQ(tessarin_n64_runtime_scale_stream_frame_last_path(), r.expected[path]) << r.width << "x" << r.height;
  }
}

}  // namespace
