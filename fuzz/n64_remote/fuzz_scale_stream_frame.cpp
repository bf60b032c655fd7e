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

void reference(const unsigned char *source, int width, int height, int stride, unsigned char *out) {
  std::memset(out, 0, stream_frame_bytes);
  const stream_frame_geometry g = tessarin_n64_runtime_stream_frame_geometry(width, height);
  for (int j = 0; j < g.height; ++j) {
    for (int i = 0; i < g.width; ++i) {
      const long sx = static_cast<long>(i) * width / g.width;
      const long sy = static_cast<long>(j) * height / g.height;
      std::memcpy(out + (g.y0 + j) * 1920 + (g.x0 + i) * 3, source + sy * stride + sx * 3, 3);
    }
  }
}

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
  // Keep a run fast: at most about 4 MB of source.
  height = std::min(height, std::max(1, (4 << 20) / stride));
  const std::size_t length = static_cast<std::size_t>(height - 1) * stride + 3u * width;
  std::vector<unsigned char> source(length);
  for (std::size_t k = 0; k < length; ++k) {
    source[k] = size > 6 ? data[6 + k % (size - 6)] : static_cast<unsigned char>(k);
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
