// SHA-256 throughput on the largest transfer-save payload, against OpenSSL
// measured in the same run.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "n64_runtime/content_hash.h"

namespace {

constexpr std::size_t payload_size = 131120;

const std::vector<std::uint8_t> &payload() {
  // Built once on the first call and shared by every benchmark here; the fixed seed 1 gives the
  // same bytes in every run, so results compare across runs.
  static const std::vector<std::uint8_t> data = [] {
    std::mt19937 random(1);
    std::vector<std::uint8_t> bytes(payload_size);
    for (std::uint8_t &byte : bytes) {
      // mt19937 yields 32-bit values; the cast keeps the lowest 8 bits of each.
      byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
  }();
  return data;
}

void hash_ours(const std::vector<std::uint8_t> &data, std::uint8_t digest[32]) {
  tessarin_gb_runtime_content_sha256(data.data(), data.size(), digest);
}

void hash_openssl(const std::vector<std::uint8_t> &data, std::uint8_t digest[32]) {
  SHA256(data.data(), data.size(), digest);
}

void BM_Sha256(benchmark::State &state) {
  // Arg 1 allows the accelerated path and Arg 0 forbids it; the label follows the returned value,
  // not the argument, so it names the path in force.
  const bool accelerated = tessarin_gb_runtime_content_sha256_allow_accelerated(state.range(0) != 0);
  state.SetLabel(accelerated ? "sha-ni" : "portable");
  std::uint8_t digest[32];
  for (auto _ : state) {
    hash_ours(payload(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload_size));
  // The setting is global: it is put back to allowed so that benchmarks run after this one start
  // from the same state.
  tessarin_gb_runtime_content_sha256_allow_accelerated(true);
}
BENCHMARK(BM_Sha256)->Arg(1)->Arg(0);

void BM_Sha256OpenSsl(benchmark::State &state) {
  std::uint8_t digest[32];
  for (auto _ : state) {
    hash_openssl(payload(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload_size));
}
BENCHMARK(BM_Sha256OpenSsl);

// Both hashes take turns within each iteration, so that a busy machine or a
// clock change weighs on both alike; ratio = our throughput / OpenSSL's.
void BM_Sha256RatioToOpenSsl(benchmark::State &state) {
  const bool accelerated = tessarin_gb_runtime_content_sha256_allow_accelerated(state.range(0) != 0);
  state.SetLabel(accelerated ? "sha-ni" : "portable");
  using clock = std::chrono::steady_clock;
  // Each hash's time is summed on its own across all iterations; the counters are computed once
  // after the loop.
  clock::duration ours{};
  clock::duration theirs{};
  std::uint8_t digest[32];
  for (auto _ : state) {
    const auto t0 = clock::now();
    hash_ours(payload(), digest);
    benchmark::DoNotOptimize(digest);
    const auto t1 = clock::now();
    hash_openssl(payload(), digest);
    benchmark::DoNotOptimize(digest);
    const auto t2 = clock::now();
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  const double seconds_ours = std::chrono::duration<double>(ours).count();
  const double seconds_theirs = std::chrono::duration<double>(theirs).count();
  const double megabytes = static_cast<double>(state.iterations()) * payload_size / 1e6;
  state.counters["ours_MB_s"] = megabytes / seconds_ours;
  state.counters["openssl_MB_s"] = megabytes / seconds_theirs;
  // Both sides hashed the same bytes, so the ratio of times is the ratio of throughputs: 0.5 s for
  // ours against 1.0 s for OpenSSL gives 2.0, ours twice as fast.
  state.counters["ratio"] = seconds_theirs / seconds_ours;
  tessarin_gb_runtime_content_sha256_allow_accelerated(true);
}
// Arg(1) runs before Arg(0); the longer minimum time gives the two interleaved timings more
// samples.
BENCHMARK(BM_Sha256RatioToOpenSsl)->Arg(1)->Arg(0)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
