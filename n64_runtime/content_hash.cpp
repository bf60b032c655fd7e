/*
 * Computes SHA-256 over content, either in one call or by streaming through an init, update and
 * finish sequence. Finish wipes the context, so it must be initialised again before reuse. Each
 * compression goes through one dispatcher. On x86 builds with GCC or Clang it uses the CPU's SHA
 * instructions when the CPU has them and a global switch allows it; otherwise it uses portable
 * code. Both paths give the same digest. The switch is shared by all threads and takes effect at
 * the next compression.
 */
#include "n64_runtime/content_hash.h"

#include <array>
#include <atomic>
#include <cstring>

#include "n64_runtime/byte_order.h"
#include "n64_runtime/secure_memory.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// Set only for x86 with GCC or Clang, whose target attributes and cpuid.h the accelerated path
// needs.
#define TESSARIN_SHA_X86 1
#include <cpuid.h>
#include <immintrin.h>
#else
#define TESSARIN_SHA_X86 0
#endif

namespace {

// The 64 round constants of SHA-256. The accelerated path reads them four at a time.
constexpr std::array<std::uint32_t, 64> round_constants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The SHA-256 initial hash values, in order a to h.
constexpr std::array<std::uint32_t, 8> initial_state = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// n must be from 1 to 31, because a shift by 32 is undefined. Every call here passes a fixed
// amount in that range.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Processes `blocks` whole 64-byte blocks. Each block is read as sixteen big-endian words,
// expanded to 64, run through 64 rounds and added into the state.
void compress_portable(std::uint32_t state[8], const std::uint8_t *data, std::size_t blocks) {
  std::uint32_t w[64];
  for (; blocks > 0; --blocks, data += 64) {
    for (int t = 0; t < 16; ++t) {
      w[t] = load_be32(data + 4 * t);
    }
    for (int t = 16; t < 64; ++t) {
      const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
      const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
      const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                               round_constants[t] + w[t];
      const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
  // The message schedule is wiped before return, so none of the input is left on the stack.
  tessarin_gb_runtime_secure_zero(w, sizeof(w));
}

#if TESSARIN_SHA_X86

bool cpu_has_sha() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // CPUID leaf 1 gives SSSE3 in ECX bit 9 and SSE4.1 in ECX bit 19. Leaf 7 subleaf 0 gives SHA in
  // EBX bit 29. A leaf the CPU lacks returns 0, which counts as no support.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
    return false;
  }
  const bool ssse3 = (ecx & (1u << 9)) != 0;
  const bool sse41 = (ecx & (1u << 19)) != 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
    return false;
  }
  const bool sha = (ebx & (1u << 29)) != 0;
  return ssse3 && sse41 && sha;
}

// The SHA extensions keep the state as ABEF and CDGH lanes; two rounds per
// sha256rnds2, message schedule by sha256msg1/msg2.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_sha_ni(std::uint32_t state[8], const std::uint8_t *data,
                                                                  std::size_t blocks) {
  // A shuffle mask that reverses the bytes within each 32-bit word, so input is read as big-endian
  // words.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&state[0]));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&state[4]));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  // These four lines turn the state from word order a to h into the ABEF and CDGH lanes the
  // instructions expect.
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; blocks > 0; --blocks, data += 64) {
    // Saved for the feed-forward addition at the end of the block.
    const __m128i abef_saved = abef;
    const __m128i cdgh_saved = cdgh;
    __m128i w[4];
#pragma GCC unroll 16
    // Sixteen steps of four rounds make the 64 rounds. w is a ring of four vectors holding the
    // last sixteen schedule words.
    for (int i = 0; i < 16; ++i) {
      __m128i words;
      if (i < 4) {
        words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16 * i)), byte_swap);
      } else {
        // From step 4 on, msg1 and msg2 with the aligned middle words give the next four schedule
        // words from the previous sixteen.
        __m128i next = _mm_sha256msg1_epu32(w[i & 3], w[(i + 1) & 3]);
        next = _mm_add_epi32(next, _mm_alignr_epi8(w[(i + 3) & 3], w[(i + 2) & 3], 4));
        words = _mm_sha256msg2_epu32(next, w[(i + 3) & 3]);
      }
      w[i & 3] = words;
      __m128i schedule =
          _mm_add_epi32(words, _mm_loadu_si128(reinterpret_cast<const __m128i *>(&round_constants[4 * i])));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, schedule);
      // Moves the upper two scheduled words down for the second pair of rounds.
      schedule = _mm_shuffle_epi32(schedule, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, schedule);
    }
    abef = _mm_add_epi32(abef, abef_saved);
    cdgh = _mm_add_epi32(cdgh, cdgh_saved);
  }

  // Reverses the lane arrangement so the state is stored back in word order a to h.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(&state[0]), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(&state[4]), hgfe);
}

#else

bool cpu_has_sha() { return false; }

#endif

bool cpu_supports_acceleration() {
  // The CPU is queried once. A static local is initialised only once, even across threads.
  static const bool supported = cpu_has_sha();
  return supported;
}

// Relaxed ordering is enough, because either value gives the same digest.
std::atomic<bool> g_accelerated_allowed{true};

void compress(std::uint32_t state[8], const std::uint8_t *data, std::size_t blocks) {
#if TESSARIN_SHA_X86
  if (g_accelerated_allowed.load(std::memory_order_relaxed) && cpu_supports_acceleration()) {
    compress_sha_ni(state, data, blocks);
    return;
  }
#endif
  compress_portable(state, data, blocks);
}

}  // namespace

// Returns whether acceleration is actually in use after the change. This is false on CPUs or
// builds without it, even when allowed.
bool tessarin_gb_runtime_content_sha256_allow_accelerated(bool allow) {
  g_accelerated_allowed.store(allow, std::memory_order_relaxed);
  return tessarin_gb_runtime_content_sha256_accelerated();
}

bool tessarin_gb_runtime_content_sha256_accelerated() {
  return TESSARIN_SHA_X86 != 0 && g_accelerated_allowed.load(std::memory_order_relaxed) &&
         cpu_supports_acceleration();
}

void tessarin_gb_runtime_content_sha256_init(tessarin_gb_runtime_content_sha256_context *context) {
  for (std::size_t i = 0; i < initial_state.size(); ++i) {
    context->state[i] = initial_state[i];
  }
  context->length = 0;
  std::memset(context->block, 0, sizeof(context->block));
  context->block_fill = 0;
}

void tessarin_gb_runtime_content_sha256_update(tessarin_gb_runtime_content_sha256_context *context,
                                               const std::uint8_t *data, std::size_t length) {
  if (length == 0) {
    return;
  }
  // The total byte count is kept here for the length field that finish appends.
  context->length += length;
  if (context->block_fill > 0) {
    const std::size_t room = sizeof(context->block) - context->block_fill;
    const std::size_t take = length < room ? length : room;
    std::memcpy(context->block + context->block_fill, data, take);
    context->block_fill += static_cast<std::uint32_t>(take);
    data += take;
    length -= take;
    // The data did not complete the buffered block. For example, with 10 bytes buffered and 20
    // more given, 30 stay buffered.
    if (context->block_fill < sizeof(context->block)) {
      return;
    }
    compress(context->state, context->block, 1);
    context->block_fill = 0;
  }
  // Whole blocks are hashed straight from the caller's memory without copying. For example, with
  // 60 bytes buffered and 200 more, 4 bytes complete the buffer, three blocks of 64 go direct, and
  // 4 bytes stay buffered.
  const std::size_t blocks = length / 64;
  if (blocks > 0) {
    compress(context->state, data, blocks);
    data += blocks * 64;
    length -= blocks * 64;
  }
  if (length > 0) {
    std::memcpy(context->block, data, length);
    context->block_fill = static_cast<std::uint32_t>(length);
  }
}

void tessarin_gb_runtime_content_sha256_finish(tessarin_gb_runtime_content_sha256_context *context,
                                               std::uint8_t digest[32]) {
  const std::uint64_t bits = context->length * 8;
  std::uint32_t fill = context->block_fill;
  context->block[fill++] = 0x80;
  // The 8-byte length needs the last 8 bytes of a block. With 56 to 63 bytes buffered, fill after
  // the 0x80 exceeds 56, so one extra block is padded and compressed first.
  if (fill > 56) {
    std::memset(context->block + fill, 0, 64 - fill);
    compress(context->state, context->block, 1);
    fill = 0;
  }
  std::memset(context->block + fill, 0, 56 - fill);
  // The length is in bits, stored big-endian as two 32-bit halves.
  store_be32(context->block + 56, static_cast<std::uint32_t>(bits >> 32));
  store_be32(context->block + 60, static_cast<std::uint32_t>(bits));
  compress(context->state, context->block, 1);
  for (int i = 0; i < 8; ++i) {
    store_be32(digest + 4 * i, context->state[i]);
  }
  // The whole context is wiped, including the state.
  tessarin_gb_runtime_secure_zero(context, sizeof(*context));
}

void tessarin_gb_runtime_content_sha256(const std::uint8_t *data, std::size_t length, std::uint8_t digest[32]) {
  tessarin_gb_runtime_content_sha256_context context;
  tessarin_gb_runtime_content_sha256_init(&context);
  tessarin_gb_runtime_content_sha256_update(&context, data, length);
  tessarin_gb_runtime_content_sha256_finish(&context, digest);
}

// Writes 64 lowercase hex digits, two per byte with the high nibble first, and then a terminator.
void tessarin_gb_runtime_content_sha256_hex(const std::uint8_t digest[32], char text[65]) {
  constexpr char digits[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) {
    text[2 * i] = digits[digest[i] >> 4];
    text[2 * i + 1] = digits[digest[i] & 0x0f];
  }
  text[64] = '\0';
}
