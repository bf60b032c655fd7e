// The two hot paths of the remote channels against plain baselines measured
// in the same run; each benchmark reports its time per iteration as a
// multiple of its baseline in the counter "x_baseline" (processor time).
//   Frame path: scale_stream_frame from a plugin-sized frame into 640x480,
//   then write_video of the result, against two memcpy of 921,600 bytes;
//   write_video alone against the same.
//   Controller state: the export against a bare open, read and close of the
//   same 28-byte file.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "n64_runtime/remote_input.h"
#include "n64_runtime/remote_media_ipc.h"
#include "platform/clock.h"
#include "platform/wall_clock.h"
#include "platform/shared_read.h"

namespace {

double g_copy_baseline_ns = 0;
double g_read_baseline_ns = 0;

std::filesystem::path scratch_folder() {
  // Prefer memory-backed storage so that disk write-back does not add noise.
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) {
    return "/dev/shm";
  }
  return std::filesystem::temp_directory_path();
}

const std::string &channel_path() {
  static const std::string path =
      (scratch_folder() / ("tessarin_bench_media_" + std::to_string(platform::ticks_ms()) + ".bin")).string();
  return path;
}

const std::string &input_path() {
  static const std::string path =
      (scratch_folder() / ("tessarin_bench_input_" + std::to_string(platform::ticks_ms()) + ".bin")).string();
  return path;
}

std::vector<unsigned char> random_bytes(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  std::uint32_t x = 12345;
  for (unsigned char &b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(x >> 24);
  }
  return bytes;
}

// Times the loop itself so the ratio uses the same measure for both sides:
// processor time of this process, which time spent waiting for a shared
// machine's cores does not inflate.
template <typename Body>
double timed_loop(benchmark::State &state, Body body) {
  const std::clock_t start = std::clock();
  for (auto _ : state) {
    body();
  }
  const double elapsed_ns = static_cast<double>(std::clock() - start) * 1e9 / CLOCKS_PER_SEC;
  const auto iterations = static_cast<double>(state.iterations());
  return iterations > 0 ? elapsed_ns / iterations : 0;
}

void report_ratio(benchmark::State &state, double ns, double baseline_ns) {
  if (baseline_ns > 0) {
    state.counters["x_baseline"] = ns / baseline_ns;
  }
}

void BM_baseline_two_memcpy(benchmark::State &state) {
  const std::vector<unsigned char> source = random_bytes(stream_frame_bytes);
  std::vector<unsigned char> middle(stream_frame_bytes);
  std::vector<unsigned char> target(stream_frame_bytes);
  const double ns = timed_loop(state, [&] {
    std::memcpy(middle.data(), source.data(), stream_frame_bytes);
    benchmark::ClobberMemory();
    std::memcpy(target.data(), middle.data(), stream_frame_bytes);
    benchmark::ClobberMemory();
  });
  g_copy_baseline_ns = ns;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * stream_frame_bytes);
}
BENCHMARK(BM_baseline_two_memcpy)->MinTime(1.0);

// Arguments: source width, height and row padding in bytes; write: also
// publish into the channel.
void scale_frame(benchmark::State &state, bool write) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int stride = 3 * width + static_cast<int>(state.range(2));
  const std::vector<unsigned char> source = random_bytes(static_cast<std::size_t>(stride) * height);
  std::vector<unsigned char> frame(stream_frame_bytes);
  if (write && tessarin_n64_runtime_remote_media_open_writer(channel_path().c_str()) != 0) {
    state.SkipWithError("cannot open the channel");
    return;
  }
  const double ns = timed_loop(state, [&] {
    tessarin_n64_runtime_scale_stream_frame(source.data(), width, height, stride, frame.data());
    benchmark::ClobberMemory();
    if (write) {
      tessarin_n64_runtime_remote_media_write_video(frame.data(), stream_frame_width, stream_frame_height, 1);
      benchmark::ClobberMemory();
    }
  });
  if (write) {
    tessarin_n64_runtime_remote_media_close();
    std::filesystem::remove(channel_path());
  }
  report_ratio(state, ns, g_copy_baseline_ns);
}

void BM_scale_and_write_video(benchmark::State &state) { scale_frame(state, true); }
void BM_scale_only(benchmark::State &state) { scale_frame(state, false); }

void frame_sizes(benchmark::internal::Benchmark *b) {
  b->Args({320, 240, 0})->Args({640, 480, 0})->Args({1024, 768, 4})->Args({1920, 1080, 0})->MinTime(1.0);
}
BENCHMARK(BM_scale_and_write_video)->Apply(frame_sizes);
BENCHMARK(BM_scale_only)->Apply(frame_sizes);

// The publish alone: a frame of width x height copied into the channel
// under its counter, inside the guard that catches a file cut short under
// the mapping (1x1 shows the fixed cost of a publish).
void BM_write_video(benchmark::State &state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  const std::vector<unsigned char> frame = random_bytes(stream_frame_bytes);
  if (tessarin_n64_runtime_remote_media_open_writer(channel_path().c_str()) != 0) {
    state.SkipWithError("cannot open the channel");
    return;
  }
  const double ns = timed_loop(state, [&] {
    tessarin_n64_runtime_remote_media_write_video(frame.data(), width, height, 1);
    benchmark::ClobberMemory();
  });
  tessarin_n64_runtime_remote_media_close();
  std::filesystem::remove(channel_path());
  report_ratio(state, ns, g_copy_baseline_ns);
}
BENCHMARK(BM_write_video)->Args({640, 480})->Args({1, 1})->MinTime(1.0);

void write_record() {
  std::uint64_t now = 0;
  platform::utc_now_ms(&now);
  unsigned char record[28] = {'S', '6', '4', 'C', 1, 0, 0, 0, 42, 0, 0, 0};
  for (int i = 0; i < 8; ++i) {
    record[12 + i] = static_cast<unsigned char>(now >> (56 - 8 * i));
  }
  record[27] = 5;
  std::ofstream(input_path(), std::ios::binary).write(reinterpret_cast<const char *>(record), sizeof record);
}

void BM_baseline_open_read_close(benchmark::State &state) {
  write_record();
  unsigned char buffer[29];
  const double ns = timed_loop(state, [&] {
    std::size_t count = 0;
    benchmark::DoNotOptimize(platform::shared_read(input_path().c_str(), buffer, sizeof buffer, &count));
    benchmark::DoNotOptimize(count);
  });
  g_read_baseline_ns = ns;
}
BENCHMARK(BM_baseline_open_read_close)->MinTime(1.0);

void BM_remote_controller_state(benchmark::State &state) {
  write_record();
  tessarin_n64_runtime_remote_input_configure(input_path().c_str());
  const double ns = timed_loop(state, [&] {
    std::uint64_t value = 0;
    benchmark::DoNotOptimize(tessarin_n64_runtime_remote_controller_state(&value));
    benchmark::DoNotOptimize(value);
  });
  tessarin_n64_runtime_remote_input_configure(nullptr);
  std::filesystem::remove(input_path());
  report_ratio(state, ns, g_read_baseline_ns);
}
BENCHMARK(BM_remote_controller_state)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
