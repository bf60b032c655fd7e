// Frame scaler: letterboxes any video plugin picture into the 640x480
// stream frame by nearest neighbour, with vector paths chosen at run time.
#include "n64_runtime/remote_media_ipc.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TESSARIN_SCALER_X86 1
#endif

stream_frame_geometry tessarin_n64_runtime_stream_frame_geometry(int width, int height) {
  const long w_src = width;
  const long h_src = height;
  stream_frame_geometry g{};
  if (640 * h_src < 480 * w_src) {  // wider than 4:3
    g.width = 640;
    g.height = static_cast<int>(std::max(1L, 640 * h_src / w_src));
    g.x0 = 0;
    g.y0 = (480 - g.height) / 2;
  } else if (480 * w_src < h_src) {  // taller than 1:480
    g.width = 1;
    g.x0 = 319;
    g.height = 480;
    g.y0 = 0;
  } else {
    g.width = static_cast<int>(480 * w_src / h_src);
    g.x0 = (640 - g.width) / 2;
    g.height = 480;
    g.y0 = 0;
  }
  return g;
}

namespace {

constexpr std::size_t stream_row_bytes = stream_frame_width * 3u;

// One destination row segment of `count` pixels gathered through the
// column map. Pixels are fetched with four-byte loads (cheaper than three
// single bytes) and stored eight at a time as three 64-bit words. A
// four-byte load may read one byte past its pixel only where another pixel
// follows it in the source row: that holds for the first `wide_count`
// pixels; the rest go byte by byte.
std::uint64_t pixel_at(const unsigned char *source_row, std::uint32_t offset) {
  std::uint32_t value;
  std::memcpy(&value, source_row + offset, 4);
  return value & 0xFFFFFFu;
}

void gather_row(const unsigned char *source_row, const std::uint32_t *column, int wide_count, int count,
                unsigned char *out) {
  int i = 0;
  for (; i + 8 <= wide_count; i += 8) {
    const std::uint32_t *c = column + i;
    const std::uint64_t p0 = pixel_at(source_row, c[0]);
    const std::uint64_t p1 = pixel_at(source_row, c[1]);
    const std::uint64_t p2 = pixel_at(source_row, c[2]);
    const std::uint64_t p3 = pixel_at(source_row, c[3]);
    const std::uint64_t p4 = pixel_at(source_row, c[4]);
    const std::uint64_t p5 = pixel_at(source_row, c[5]);
    const std::uint64_t p6 = pixel_at(source_row, c[6]);
    const std::uint64_t p7 = pixel_at(source_row, c[7]);
    // Three separate stores: an array copied as a whole goes through the
    // stack and stalls on store forwarding.
    const std::uint64_t w0 = p0 | p1 << 24 | p2 << 48;
    const std::uint64_t w1 = p2 >> 16 | p3 << 8 | p4 << 32 | p5 << 56;
    const std::uint64_t w2 = p5 >> 8 | p6 << 16 | p7 << 40;
    unsigned char *o = out + 3 * i;
    std::memcpy(o, &w0, 8);
    std::memcpy(o + 8, &w1, 8);
    std::memcpy(o + 16, &w2, 8);
  }
  for (; i < count; ++i) {
    std::memcpy(out + 3 * i, source_row + column[i], 3);
  }
}

// Exact 2x, the N64's 320x240 into 640x480: each source pixel twice. Two
// eight-byte loads give four source pixels, which become eight destination
// pixels in three words. The loads reach 14 bytes past the group's start,
// so the last few pixels of a row go one at a time. A second destination
// row (`pair`, or null), when the next row repeats this one, is written from
// the same registers.
void double_row(const unsigned char *source_row, int width, unsigned char *out, unsigned char *pair) {
  constexpr std::uint64_t mask = 0xFFFFFFu;
  int x = 0;
  for (; x + 5 <= width; x += 4) {
    std::uint64_t a, b;
    std::memcpy(&a, source_row + 3 * x, 8);
    std::memcpy(&b, source_row + 3 * x + 6, 8);
    const std::uint64_t p0 = a & mask;
    const std::uint64_t p1 = (a >> 24) & mask;
    const std::uint64_t p2 = b & mask;
    const std::uint64_t p3 = (b >> 24) & mask;
    const std::uint64_t w0 = p0 | p0 << 24 | p1 << 48;
    const std::uint64_t w1 = p1 >> 16 | p1 << 8 | p2 << 32 | p2 << 56;
    const std::uint64_t w2 = p2 >> 8 | p3 << 16 | p3 << 40;
    unsigned char *o = out + 6 * x;
    std::memcpy(o, &w0, 8);
    std::memcpy(o + 8, &w1, 8);
    std::memcpy(o + 16, &w2, 8);
    if (pair != nullptr) {
      unsigned char *q = pair + 6 * x;
      std::memcpy(q, &w0, 8);
      std::memcpy(q + 8, &w1, 8);
      std::memcpy(q + 16, &w2, 8);
    }
  }
  for (; x < width; ++x) {
    std::memcpy(out + 6 * x, source_row + 3 * x, 3);
    std::memcpy(out + 6 * x + 3, source_row + 3 * x, 3);
    if (pair != nullptr) {
      std::memcpy(pair + 6 * x, out + 6 * x, 6);
    }
  }
}

// One planned picture row: the source row, the plan, its chunk count, the
// destination picture row and `pair` (a second destination, or null).
using shuffle_row_function = void (*)(const unsigned char *, const void *, int, unsigned char *, unsigned char *);

std::atomic<int> g_scaler_path_limit{stream_scaler_avx512_vbmi};

#ifdef TESSARIN_SCALER_X86
// Byte shuffles. The picture row is cut into chunks of one vector; the last
// chunk is moved back to end with the row, so every byte goes by vector and
// none is left to a scalar tail. Each destination byte of a chunk comes from
// one of up to `max_windows` source loads (windows), picked by an index; the
// windows lie inside the source row. Windows and indexes depend only on the
// column map, so they are planned once per frame size (and kept for the next
// frames of the same size) and serve every row.
//   SSSE3: 16-byte chunks, one 16-byte window per pshufb.
//   AVX2: 32-byte chunks as two 16-byte lanes, each with its own windows
//   (pshufb does not cross lanes); the two lanes' windows are loaded together.
//   AVX-512 VBMI: 64-byte chunks, a 128-byte window per vpermt2b.
constexpr int max_windows = 4;

// Plans `lane_bytes` destination bytes starting at picture byte `first`.
// Each window starts at the lowest source byte not yet covered, moved back
// where needed to end within the row (row_bytes >= window_bytes). Windows the
// lane does not need repeat its first with nothing taken. Index 0x80 means
// "not from this window" (pshufb then gives 0). Returns the windows used, or
// 0 when more than max_windows would be needed.
template <std::size_t lane_bytes, std::uint32_t window_bytes>
int plan_lane(const std::uint32_t *column, std::size_t first, std::uint32_t row_bytes, std::uint32_t start[max_windows],
              std::uint8_t index[max_windows][lane_bytes]) {
  std::uint32_t at[lane_bytes];
  bool done[lane_bytes];
  for (std::size_t b = 0; b < lane_bytes; ++b) {
    at[b] = column[(first + b) / 3] + static_cast<std::uint32_t>((first + b) % 3);
    done[b] = false;
  }
  std::size_t remaining = lane_bytes;
  int used = 0;
  for (int k = 0; k < max_windows; ++k) {
    if (remaining == 0) {
      start[k] = start[0];
      std::memset(index[k], 0x80, lane_bytes);
      continue;
    }
    used = k + 1;
    std::uint32_t low = row_bytes;
    for (std::size_t b = 0; b < lane_bytes; ++b) {
      if (!done[b]) {
        low = std::min(low, at[b]);
      }
    }
    start[k] = std::min(low, row_bytes - window_bytes);
    for (std::size_t b = 0; b < lane_bytes; ++b) {
      if (!done[b] && at[b] - start[k] < window_bytes) {
        index[k][b] = static_cast<std::uint8_t>(at[b] - start[k]);
        done[b] = true;
        --remaining;
      } else {
        index[k][b] = 0x80;
      }
    }
  }
  return remaining == 0 ? used : 0;
}

// SSSE3 chunk: 16 bytes.
struct narrow_chunk {
  std::uint8_t mask[max_windows][16];
  std::uint32_t offset[max_windows];
  std::uint32_t out;  // first destination byte in the picture row
};

// AVX2 chunk: two lanes of 16 bytes; offset[k][lane].
struct wide_chunk {
  std::uint8_t mask[max_windows][32];
  std::uint32_t offset[max_windows][2];
  std::uint32_t out;
};

// AVX-512 VBMI chunk: 64 bytes; take[k] has bit b set when byte b comes
// from window k.
struct vbmi_chunk {
  std::uint8_t index[max_windows][64];
  std::uint64_t take[max_windows];
  std::uint32_t offset[max_windows];
  std::uint32_t out;
};

template <typename chunk_type>
constexpr std::size_t chunk_bytes = sizeof(chunk_type::mask[0]);
template <>
constexpr std::size_t chunk_bytes<vbmi_chunk> = 64;

// Fills one chunk from its lanes; false when a lane needs too many windows.
bool plan_chunk(const std::uint32_t *column, std::size_t first, std::uint32_t row_bytes, narrow_chunk &chunk,
                int *windows) {
  const int used = plan_lane<16, 16>(column, first, row_bytes, chunk.offset, chunk.mask);
  *windows = std::max(*windows, used);
  return used != 0;
}

bool plan_chunk(const std::uint32_t *column, std::size_t first, std::uint32_t row_bytes, wide_chunk &chunk,
                int *windows) {
  for (int lane = 0; lane < 2; ++lane) {
    std::uint32_t start[max_windows];
    std::uint8_t index[max_windows][16];
    const int used = plan_lane<16, 16>(column, first + 16u * static_cast<std::size_t>(lane), row_bytes, start, index);
    if (used == 0) {
      return false;
    }
    *windows = std::max(*windows, used);
    for (int k = 0; k < max_windows; ++k) {
      chunk.offset[k][lane] = start[k];
      std::memcpy(chunk.mask[k] + 16 * lane, index[k], 16);
    }
  }
  return true;
}

bool plan_chunk(const std::uint32_t *column, std::size_t first, std::uint32_t row_bytes, vbmi_chunk &chunk,
                int *windows) {
  const int used = plan_lane<64, 128>(column, first, row_bytes, chunk.offset, chunk.index);
  for (int k = 0; k < max_windows; ++k) {
    chunk.take[k] = 0;
    for (int b = 0; b < 64; ++b) {
      if (chunk.index[k][b] < 0x80) {
        chunk.take[k] |= std::uint64_t{1} << b;
      }
    }
  }
  *windows = std::max(*windows, used);
  return used != 0;
}

// Plans the chunks of a picture row of `picture_bytes` from a source row of
// `row_bytes`. Returns the windows every chunk takes (the most any chunk
// needs), or 0 when the shuffles cannot serve the frame: a picture narrower
// than a chunk, a source row shorter than a window, or a lane needing more
// than max_windows.
template <typename chunk_type, std::uint32_t window_bytes>
int plan_row(const std::uint32_t *column, std::size_t picture_bytes, std::uint32_t row_bytes, chunk_type *plan,
             int *chunk_count) {
  constexpr std::size_t size = chunk_bytes<chunk_type>;
  if (picture_bytes < size || row_bytes < window_bytes) {
    return 0;
  }
  const int count = static_cast<int>((picture_bytes + size - 1) / size);
  int windows = 1;
  for (int c = 0; c < count; ++c) {
    const std::size_t first = std::min(size * static_cast<std::size_t>(c), picture_bytes - size);
    plan[c].out = static_cast<std::uint32_t>(first);
    if (!plan_chunk(column, first, row_bytes, plan[c], &windows)) {
      return 0;
    }
  }
  *chunk_count = count;
  return windows;
}

bool cpu_has_ssse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

bool cpu_has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

bool cpu_has_avx512_vbmi() {
  static const bool has =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  return has;
}

// Plans are read unaligned throughout: MinGW does not align past 16 bytes.
template <int windows>
__attribute__((target("ssse3"))) void narrow_row(const unsigned char *source_row, const void *plan_data, int count,
                                                 unsigned char *out, unsigned char *pair) {
  const auto *plan = static_cast<const narrow_chunk *>(plan_data);
  for (int c = 0; c < count; ++c) {
    const narrow_chunk &chunk = plan[c];
    __m128i v = _mm_setzero_si128();
    for (int k = 0; k < windows; ++k) {
      const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source_row + chunk.offset[k]));
      const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chunk.mask[k]));
      v = _mm_or_si128(v, _mm_shuffle_epi8(window, mask));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + chunk.out), v);
    if (pair != nullptr) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(pair + chunk.out), v);
    }
  }
}

template <int windows>
__attribute__((target("avx2"))) void wide_row(const unsigned char *source_row, const void *plan_data, int count,
                                              unsigned char *out, unsigned char *pair) {
  const auto *plan = static_cast<const wide_chunk *>(plan_data);
  for (int c = 0; c < count; ++c) {
    const wide_chunk &chunk = plan[c];
    __m256i v = _mm256_setzero_si256();
    for (int k = 0; k < windows; ++k) {
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source_row + chunk.offset[k][0]));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source_row + chunk.offset[k][1]));
      const __m256i window = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
      const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(chunk.mask[k]));
      v = _mm256_or_si256(v, _mm256_shuffle_epi8(window, mask));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + chunk.out), v);
    if (pair != nullptr) {
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(pair + chunk.out), v);
    }
  }
}

template <int windows>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void vbmi_row(const unsigned char *source_row,
                                                                     const void *plan_data, int count,
                                                                     unsigned char *out, unsigned char *pair) {
  const auto *plan = static_cast<const vbmi_chunk *>(plan_data);
  for (int c = 0; c < count; ++c) {
    const vbmi_chunk &chunk = plan[c];
    const unsigned char *p = source_row + chunk.offset[0];
    __m512i v =
        _mm512_permutex2var_epi8(_mm512_loadu_si512(p), _mm512_loadu_si512(chunk.index[0]), _mm512_loadu_si512(p + 64));
    for (int k = 1; k < windows; ++k) {
      const unsigned char *q = source_row + chunk.offset[k];
      const __m512i t = _mm512_permutex2var_epi8(_mm512_loadu_si512(q), _mm512_loadu_si512(chunk.index[k]),
                                                 _mm512_loadu_si512(q + 64));
      v = _mm512_mask_mov_epi8(v, chunk.take[k], t);
    }
    _mm512_storeu_si512(out + chunk.out, v);
    if (pair != nullptr) {
      _mm512_storeu_si512(pair + chunk.out, v);
    }
  }
}

constexpr shuffle_row_function narrow_rows[max_windows] = {narrow_row<1>, narrow_row<2>, narrow_row<3>, narrow_row<4>};
constexpr shuffle_row_function wide_rows[max_windows] = {wide_row<1>, wide_row<2>, wide_row<3>, wide_row<4>};
constexpr shuffle_row_function vbmi_rows[max_windows] = {vbmi_row<1>, vbmi_row<2>, vbmi_row<3>, vbmi_row<4>};
#endif

// What a frame size needs besides its pixels: the column map and the plan.
// Kept per thread for the next frame of the same size.
struct scaler_plan {
  int width = 0;
  int picture_width = 0;
  int limit = -1;
  int path = stream_scaler_portable;
  // Column map: byte offset in a source row of each destination column.
  std::array<std::uint32_t, stream_frame_width> column;
  int wide_count = 0;                          // leading columns with another source pixel after theirs
  shuffle_row_function shuffle_row = nullptr;  // null: no shuffles for this size
  const void *plan_data = nullptr;             // the planned member of the union
  int chunks = 0;
#ifdef TESSARIN_SCALER_X86
  union {
    narrow_chunk narrow[stream_row_bytes / 16];
    wide_chunk wide[stream_row_bytes / 32];
    vbmi_chunk vbmi[stream_row_bytes / 64];
  };
#endif
};

thread_local std::unique_ptr<scaler_plan> t_scaler_plan;
thread_local int t_scaler_last_path = stream_scaler_portable;

// Column map, x = i * width / picture_width stepped without a division per
// column; returns wide_count.
int map_columns(int width, int picture_width, std::uint32_t *column) {
  const int step = width / picture_width;
  const int step_rest = width % picture_width;
  int x = 0;
  int rest = 0;
  int wide_count = 0;
  for (int i = 0; i < picture_width; ++i) {
    column[i] = static_cast<std::uint32_t>(3 * x);
    if (x + 1 < width) {
      wide_count = i + 1;
    }
    x += step;
    rest += step_rest;
    if (rest >= picture_width) {
      rest -= picture_width;
      ++x;
    }
  }
  return wide_count;
}

// Picks the highest path that the limit, the processor and the frame allow,
// and plans it.
void make_plan(scaler_plan &plan, int width, int picture_width, int limit) {
  plan.width = width;
  plan.picture_width = picture_width;
  plan.limit = limit;
  plan.wide_count = map_columns(width, picture_width, plan.column.data());
  plan.shuffle_row = nullptr;
  plan.plan_data = nullptr;
  plan.path = stream_scaler_portable;
  plan.chunks = 0;
  if (picture_width == width) {
    return;  // row copies
  }
#ifdef TESSARIN_SCALER_X86
  const std::size_t picture_bytes = 3u * static_cast<std::size_t>(picture_width);
  const std::uint32_t row_bytes = 3u * static_cast<std::uint32_t>(width);
  const std::uint32_t *column = plan.column.data();
  // vpermt2b outruns the lane shuffles only where a chunk draws on more than
  // 16 bytes a lane, that is when downscaling.
  if (limit >= stream_scaler_avx512_vbmi && width > picture_width && cpu_has_avx512_vbmi()) {
    const int windows = plan_row<vbmi_chunk, 128>(column, picture_bytes, row_bytes, plan.vbmi, &plan.chunks);
    if (windows != 0) {
      plan.shuffle_row = vbmi_rows[windows - 1];
      plan.plan_data = plan.vbmi;
      plan.path = stream_scaler_avx512_vbmi;
      return;
    }
  }
  if (limit >= stream_scaler_avx2 && cpu_has_avx2()) {
    const int windows = plan_row<wide_chunk, 16>(column, picture_bytes, row_bytes, plan.wide, &plan.chunks);
    if (windows != 0) {
      plan.shuffle_row = wide_rows[windows - 1];
      plan.plan_data = plan.wide;
      plan.path = stream_scaler_avx2;
      return;
    }
  }
  if (limit >= stream_scaler_ssse3 && cpu_has_ssse3()) {
    const int windows = plan_row<narrow_chunk, 16>(column, picture_bytes, row_bytes, plan.narrow, &plan.chunks);
    if (windows != 0) {
      plan.shuffle_row = narrow_rows[windows - 1];
      plan.plan_data = plan.narrow;
      plan.path = stream_scaler_ssse3;
      return;
    }
  }
#else
  (void)limit;
#endif
}

}  // namespace

int tessarin_n64_runtime_scale_stream_frame_limit_path(int highest) {
  highest = std::clamp(highest, static_cast<int>(stream_scaler_portable), static_cast<int>(stream_scaler_avx512_vbmi));
  g_scaler_path_limit.store(highest, std::memory_order_relaxed);
#ifdef TESSARIN_SCALER_X86
  if (highest >= stream_scaler_avx512_vbmi && cpu_has_avx512_vbmi()) {
    return stream_scaler_avx512_vbmi;
  }
  if (highest >= stream_scaler_avx2 && cpu_has_avx2()) {
    return stream_scaler_avx2;
  }
  if (highest >= stream_scaler_ssse3 && cpu_has_ssse3()) {
    return stream_scaler_ssse3;
  }
#endif
  return stream_scaler_portable;
}

void tessarin_n64_runtime_scale_stream_frame_allow_shuffles(bool allowed) {
  tessarin_n64_runtime_scale_stream_frame_limit_path(allowed ? stream_scaler_avx512_vbmi : stream_scaler_portable);
}

int tessarin_n64_runtime_scale_stream_frame_last_path() { return t_scaler_last_path; }

int tessarin_n64_runtime_scale_stream_frame(const void *source, int width, int height, int stride, void *destination) {
  if (source == nullptr || destination == nullptr || width < 1 || width > 8192 || height < 1 || height > 8192 ||
      stride < 3 * width || stride > 3 * width + 7) {
    return -1;
  }
  const auto *src = static_cast<const unsigned char *>(source);
  auto *dst = static_cast<unsigned char *>(destination);
  const stream_frame_geometry g = tessarin_n64_runtime_stream_frame_geometry(width, height);

  // The plan of this frame size, kept from the last frame when it matches;
  // without memory for one, the portable path with a column map here.
  const int limit = g_scaler_path_limit.load(std::memory_order_relaxed);
  if (t_scaler_plan == nullptr) {
    t_scaler_plan.reset(new (std::nothrow) scaler_plan);
  }
  scaler_plan *plan = t_scaler_plan.get();
  std::array<std::uint32_t, stream_frame_width> local_column;
  const std::uint32_t *column = local_column.data();
  int wide_count = 0;
  shuffle_row_function shuffle_row = nullptr;
  const void *plan_data = nullptr;
  int chunks = 0;
  if (plan != nullptr) {
    if (plan->width != width || plan->picture_width != g.width || plan->limit != limit) {
      make_plan(*plan, width, g.width, limit);
    }
    column = plan->column.data();
    wide_count = plan->wide_count;
    shuffle_row = plan->shuffle_row;
    plan_data = plan->plan_data;
    chunks = plan->chunks;
    t_scaler_last_path = plan->path;
  } else {
    wide_count = map_columns(width, g.width, local_column.data());
    t_scaler_last_path = stream_scaler_portable;
  }

  // Black only where the picture does not go: every other byte is written
  // below, so the bars are the only part that needs clearing.
  std::memset(dst, 0, static_cast<std::size_t>(g.y0) * stream_row_bytes);
  const std::size_t below = static_cast<std::size_t>(g.y0 + g.height) * stream_row_bytes;
  std::memset(dst + below, 0, stream_frame_bytes - below);
  const std::size_t left_bytes = static_cast<std::size_t>(g.x0) * 3u;
  const std::size_t picture_bytes = static_cast<std::size_t>(g.width) * 3u;
  const std::size_t right_bytes = stream_row_bytes - left_bytes - picture_bytes;
  const bool same_width = g.width == width;
  const bool double_width = g.width == 2 * width;

  // Source row y = j * height / g.height, stepped like the columns.
  const int row_step = height / g.height;
  const int row_step_rest = height % g.height;
  int y = 0;
  int y_rest = 0;
  const unsigned char *previous_out = nullptr;
  int previous_y = -1;
  bool paired = false;  // this row was already written together with the one above
  for (int j = 0; j < g.height; ++j) {
    int next_y = y + row_step;
    int next_rest = y_rest + row_step_rest;
    if (next_rest >= g.height) {
      next_rest -= g.height;
      ++next_y;
    }
    unsigned char *row = dst + static_cast<std::size_t>(g.y0 + j) * stream_row_bytes;
    if (left_bytes != 0) {
      std::memset(row, 0, left_bytes);
    }
    if (right_bytes != 0) {
      std::memset(row + left_bytes + picture_bytes, 0, right_bytes);
    }
    unsigned char *out = row + left_bytes;
    if (paired) {
      paired = false;
    } else if (y == previous_y) {
      std::memcpy(out, previous_out, picture_bytes);  // upscaled rows repeat
    } else {
      const unsigned char *source_row = src + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
      // The next row repeats this one when upscaling: write both at once.
      unsigned char *pair = j + 1 < g.height && next_y == y ? out + stream_row_bytes : nullptr;
      if (same_width) {
        std::memcpy(out, source_row, picture_bytes);
        pair = nullptr;
      } else if (shuffle_row != nullptr) {
        shuffle_row(source_row, plan_data, chunks, out, pair);
      } else if (double_width) {
        double_row(source_row, width, out, pair);
      } else {
        gather_row(source_row, column, wide_count, g.width, out);
        pair = nullptr;
      }
      paired = pair != nullptr;
      previous_out = out;
      previous_y = y;
    }
    y = next_y;
    y_rest = next_rest;
  }
  return 0;
}
