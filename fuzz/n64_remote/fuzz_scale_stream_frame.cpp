// The frame scaler on fuzzed sizes, strides and pixels, against the
// straightforward loop, on the path picked by one input byte (portable,
// SSSE3, AVX2, AVX-512 VBMI, each where the processor has it). The
// source buffer is exactly as long as the picture needs, so any read past
// it is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "n64_runtime/remote_media_ipc.h"

namespace {

// The model is not what is fuzzed: instrumented, its loops took most of
// each run (comparison tracing and shadow checks of 307,200 pixels).
__attribute__((no_sanitize("coverage", "address", "undefined"))) void reference(const unsigned char *source,
                                                                                int width, int height, int stride,
                                                                                unsigned char *out) {
  std::memset(out, 0, stream_frame_bytes);
  const stream_frame_geometry g = tessarin_n64_runtime_stream_frame_geometry(width, height);
  for (int j = 0; j < g.height; ++j) {
    const long sy = static_cast<long>(j) * height / g.height;
    const unsigned char *row = source + sy * stride;
    unsigned char *target = out + (g.y0 + j) * 1920 + g.x0 * 3;
    for (int i = 0; i < g.width; ++i) {
      const long sx = static_cast<long>(i) * width / g.width;
      target[3 * i] = row[sx * 3];
      target[3 * i + 1] = row[sx * 3 + 1];
      target[3 * i + 2] = row[sx * 3 + 2];
    }
  }
}

constexpr std::size_t max_source_bytes = 256u * 1024u;

std::vector<unsigned char> g_expected(stream_frame_bytes);
std::vector<unsigned char> g_actual(stream_frame_bytes);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 6) {
    return 0;
  }
  const int width = 1 + ((data[0] << 8 | data[1]) % 8192);
  int height = 1 + ((data[2] << 8 | data[3]) % 8192);
  const int stride = 3 * width + data[4] % 8;
  const int path = data[5] % 4;
  // The time goes into paths, not copying: at most 256 KiB of source, which
  // still holds a row of the widest frame or a column of the tallest.
  height = std::min(height, std::max(1, static_cast<int>(max_source_bytes) / stride));
  const std::size_t length = static_cast<std::size_t>(height - 1) * stride + 3u * width;
  std::vector<unsigned char> source(length);
  if (size > 6) {
    // The pixel bytes of the input, repeated.
    const std::size_t piece = size - 6;
    for (std::size_t at = 0; at < length; at += piece) {
      std::memcpy(source.data() + at, data + 6, std::min(piece, length - at));
    }
  } else {
    for (std::size_t k = 0; k < length; ++k) source[k] = static_cast<unsigned char>(k);
  }
  tessarin_n64_runtime_scale_stream_frame_limit_path(path);
  std::memset(g_actual.data(), 0xEE, g_actual.size());
  if (tessarin_n64_runtime_scale_stream_frame(source.data(), width, height, stride, g_actual.data()) != 0) {
    std::abort();
  }
  reference(source.data(), width, height, stride, g_expected.data());
  if (g_actual != g_expected) {
    std::abort();
  }
  return 0;
}
