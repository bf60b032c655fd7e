// The stream receive fed from memory. The first input byte sets the largest
// piece a read returns (0: as much as asked), the rest is the stream for
// session "fuzz-session". An accepted stream must send back identically.
#include <cstdint>
#include <cstring>
#include <vector>

#include "n64_runtime/transfer_sav_ipc.h"

namespace {

struct memory_reader {
  const std::uint8_t *data;
  std::size_t size;
  std::size_t position;
  std::size_t max_piece;
};

int read_memory(void *context, char *buffer, int size) {
  auto *reader = static_cast<memory_reader *>(context);
  std::size_t piece = reader->size - reader->position;
  if (piece > static_cast<std::size_t>(size)) {
    piece = static_cast<std::size_t>(size);
  }
  if (reader->max_piece != 0 && piece > reader->max_piece) {
    piece = reader->max_piece;
  }
  std::memcpy(buffer, reader->data + reader->position, piece);
  reader->position += piece;
  return static_cast<int>(piece);
}

int write_memory(void *context, const void *data, int size) {
  auto *out = static_cast<std::vector<std::uint8_t> *>(context);
  const auto *bytes = static_cast<const std::uint8_t *>(data);
  out->insert(out->end(), bytes, bytes + size);
  return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  memory_reader reader{data + 1, size - 1, 0, data[0]};
  transfer_sav_pair pair{};
  const int result = transfer_sav_receive(read_memory, &reader, "fuzz-session", &pair);
  if (result != 0) {
    const transfer_sav_pair zero{};
    if (std::memcmp(&pair, &zero, sizeof(pair)) != 0) {
      __builtin_trap();  // a failed receive must leave nothing behind
    }
    return 0;
  }
  for (int i = 0; i < 2; ++i) {
    if (pair.buffers[i].data == nullptr || pair.sizes[i] < 1 || pair.sizes[i] > transfer_sav_max_payload ||
        pair.buffers[i].size != pair.sizes[i] || pair.values[i] < 0) {
      __builtin_trap();
    }
  }
  std::vector<std::uint8_t> resent;
  if (transfer_sav_send(write_memory, &resent, "fuzz-session", &pair) != 0 || resent.size() != size - 1 ||
      std::memcmp(resent.data(), data + 1, size - 1) != 0) {
    __builtin_trap();
  }
  transfer_sav_pair_clear(&pair);
  return 0;
}
