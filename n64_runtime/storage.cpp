/*
 * Argument checks wrapped around the platform file helpers for Transfer Pak slot storage, with
 * every function returning 0 on success and -1 on failure. Slot paths are formatted into a caller
 * buffer, and copies move a fixed byte count in 16 KiB blocks.
 */
#include "n64_runtime/storage.h"

#include <array>
#include <cstdio>

#include "platform/file.h"

int transfer_pak_storage_replace(const char *from, const char *to) {
  if (from == nullptr || to == nullptr) {
    return -1;
  }
  return platform::file_replace(from, to) ? 0 : -1;
}

int transfer_pak_storage_ensure_directory(const char *path) {
  if (path == nullptr || path[0] == '\0') {
    return -1;
  }
  return platform::dir_create(path) ? 0 : -1;
}

int transfer_pak_storage_slot_path(const char *directory, unsigned slot, const char *extension, char *buf,
                                   std::size_t size) {
  if (directory == nullptr || extension == nullptr || buf == nullptr || size == 0 || slot < 1 || slot > 4) {
    return -1;
  }
  const int written = std::snprintf(buf, size, "%s/slot%u.%s", directory, slot, extension);
  // snprintf returns the full length it wanted, so a result of size or more means truncation: size
  // 10 with "dir/slot1.sav" returns 13.
  if (written < 0 || static_cast<std::size_t>(written) >= size) {
    // Empties buf so a truncated path is never used by mistake.
    buf[0] = '\0';
    return -1;
  }
  return 0;
}

int transfer_pak_storage_file_size(const char *path, std::uint32_t *size) {
  if (path == nullptr || size == nullptr) {
    return -1;
  }
  std::uint64_t bytes = 0;
  // The 64 MiB cap makes the narrowing to uint32 below exact.
  if (!platform::file_is_regular(path, &bytes) || bytes > transfer_pak_storage_max_file) {
    return -1;
  }
  *size = static_cast<std::uint32_t>(bytes);
  return 0;
}

int transfer_pak_storage_copy(std::FILE *from, std::FILE *to, std::uint32_t length) {
  // A zero length succeeds even when a stream is null.
  if (length == 0) {
    return 0;
  }
  if (from == nullptr || to == nullptr) {
    return -1;
  }
  std::array<unsigned char, 16384> block;
  while (length > 0) {
    // The last block takes the remainder: 20000 bytes copy as 16384 then 3616.
    const std::size_t want = length < block.size() ? length : block.size();
    if (std::fread(block.data(), 1, want, from) != want) {
      return -1;
    }
    if (platform::file_write(block.data(), want, to) != want) {
      return -1;
    }
    length -= static_cast<std::uint32_t>(want);
  }
  return 0;
}
