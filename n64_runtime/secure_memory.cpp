/*
 * Allocates page-aligned, zero-filled buffers of up to 1 MiB, tries to lock them in physical
 * memory, and wipes them with volatile stores before they are unlocked and freed. Init rounds the
 * requested size up to whole pages and records that size and whether the lock held. Release works
 * out the same capacity again from the recorded size and the page size, so both calls rely on the
 * platform reporting one page size throughout.
 */
#include "n64_runtime/secure_memory.h"

#include <cstring>
#include <new>

#include "platform/memory_lock.h"

namespace {

// Buffers take whole pages of their own: locks are per page and not
// counted, so unlocking one buffer must never unlock a neighbour's bytes.
std::size_t page_rounded(std::size_t size, std::size_t page) { return (size + page - 1) / page * page; }

// Zero-fills the whole page-rounded capacity, so bytes past the requested size read as 0. Returns
// null instead of throwing when the allocation fails.
std::uint8_t *allocate_pages(std::size_t capacity, std::size_t page) {
  void *bytes = ::operator new(capacity, std::align_val_t{page}, std::nothrow);
  if (bytes != nullptr) {
    std::memset(bytes, 0, capacity);
  }
  return static_cast<std::uint8_t *>(bytes);
}

// The delete must get the same alignment the allocation used, so callers pass the page size again.
void free_pages(std::uint8_t *bytes, std::size_t page) { ::operator delete(bytes, std::align_val_t{page}); }

}  // namespace

void tessarin_gb_runtime_secure_zero(void *data, std::size_t length) {
  if (data == nullptr || length == 0) {
    return;
  }
  // Stores through a volatile pointer are observable behaviour, so they
  // survive even when the bytes are freed right after.
  volatile unsigned char *bytes = static_cast<volatile unsigned char *>(data);
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = 0;
  }
}

bool tessarin_gb_runtime_secure_buffer_init(tessarin_gb_runtime_secure_buffer *buffer, std::size_t size,
                                            unsigned flags) {
  // Rejected arguments return before the record is touched. From the reset below onwards, any
  // failure leaves an empty record. Size 0 succeeds with a null data pointer.
  if (buffer == nullptr || size > tessarin_gb_runtime_secure_buffer_max_size || flags > 1) {
    return false;
  }
  *buffer = tessarin_gb_runtime_secure_buffer{};
  if (size == 0) {
    return true;
  }
  const std::size_t page = platform::memory_page_size();
  // For example, size 5000 with 4096-byte pages gives (5000 + 4095) / 4096 * 4096 = 8192.
  const std::size_t capacity = page_rounded(size, page);
  std::uint8_t *bytes = allocate_pages(capacity, page);
  if (bytes == nullptr) {
    return false;
  }
  const bool locked = platform::memory_lock(bytes, capacity);
  // Without the required-lock flag, an unlocked buffer is still accepted with locked false, so
  // release skips the unlock.
  if (!locked && (flags & tessarin_gb_runtime_secure_buffer_require_lock) != 0) {
    tessarin_gb_runtime_secure_zero(bytes, capacity);
    free_pages(bytes, page);
    return false;
  }
  buffer->data = bytes;
  buffer->size = size;
  buffer->locked = locked;
  return true;
}

bool tessarin_gb_runtime_secure_buffer_init_copy(tessarin_gb_runtime_secure_buffer *buffer, const void *source,
                                                 std::size_t length, int flags) {
  // A negative flags value is refused here before the unsigned cast; values above 1 are refused by
  // init.
  if ((length > 0 && source == nullptr) || flags < 0) {
    return false;
  }
  if (!tessarin_gb_runtime_secure_buffer_init(buffer, length, static_cast<unsigned>(flags))) {
    return false;
  }
  if (length > 0) {
    std::memcpy(buffer->data, source, length);
  }
  return true;
}

void tessarin_gb_runtime_secure_buffer_clear(tessarin_gb_runtime_secure_buffer *buffer) {
  if (buffer != nullptr && buffer->data != nullptr) {
    tessarin_gb_runtime_secure_zero(buffer->data, static_cast<std::size_t>(buffer->size));
  }
}

void tessarin_gb_runtime_secure_buffer_release(tessarin_gb_runtime_secure_buffer *buffer) {
  if (buffer == nullptr) {
    return;
  }
  if (buffer->data != nullptr && buffer->size != 0) {
    const std::size_t page = platform::memory_page_size();
    const std::size_t capacity = page_rounded(static_cast<std::size_t>(buffer->size), page);
    // The whole capacity is wiped, including the padding past size that clear leaves alone.
    tessarin_gb_runtime_secure_zero(buffer->data, capacity);
    if (buffer->locked) {
      platform::memory_unlock(buffer->data, capacity);
    }
    free_pages(buffer->data, page);
  }
  *buffer = tessarin_gb_runtime_secure_buffer{};
}
