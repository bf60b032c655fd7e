// The file fault hook stays in every write of the product; with it off, a
// write through the platform layer must cost what a plain fwrite costs.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>

#include "platform/file.h"

namespace {

constexpr std::array<unsigned char, 64> block{};

void BM_fwrite(benchmark::State &state) {
  std::FILE *file = std::tmpfile();
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::fwrite(block.data(), 1, block.size(), file));
    if (std::ftell(file) > (1 << 20)) std::rewind(file);
  }
  std::fclose(file);
}
BENCHMARK(BM_fwrite);

void BM_platform_file_write(benchmark::State &state) {
  std::FILE *file = std::tmpfile();
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::file_write(block.data(), block.size(), file));
    if (std::ftell(file) > (1 << 20)) std::rewind(file);
  }
  std::fclose(file);
}
BENCHMARK(BM_platform_file_write);

}  // namespace

BENCHMARK_MAIN();
