#include <cstdint>

#include "n64_runtime/memory_session.h"
#include "standins/core_memory.h"

namespace {

constexpr int max_slots = 4;
// Far above any Game Boy cart RAM (128 KiB); a larger size is a bad record.
constexpr std::uint64_t ram_size_limit = 64u * 1024u * 1024u;

}  // namespace

m64p_error standin_memory_check(const void *slots, int count) {
  if (slots == nullptr) {
    return M64ERR_INPUT_ASSERT;
  }
  if (count < 1 || count > max_slots) {
    return M64ERR_INPUT_INVALID;
  }
  const auto *records = static_cast<const transfer_pak_memory_slot *>(slots);
  for (int i = 0; i < count; ++i) {
    if (records[i].ram_size > ram_size_limit || (records[i].has_rtc != 0 && records[i].has_rtc != 1)) {
      return M64ERR_INPUT_INVALID;
    }
  }
  return M64ERR_SUCCESS;
}
