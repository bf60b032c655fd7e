// Transfer Pak storage folder: slot paths, sizes, copies and atomic replace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Largest slot file the Transfer Pak code reads (64 MiB).
inline constexpr std::uint32_t transfer_pak_storage_max_file = 67108864u;

// Renames `from` over `to` with replace-existing and write-through; 0 or -1.
int transfer_pak_storage_replace(const char *from, const char *to);

// 0 when `path` is a directory now (created or already there), else -1.
int transfer_pak_storage_ensure_directory(const char *path);

// "%s/slot%u.%s" into buf; -1 for a missing argument, a slot outside 1..4
// or a result that does not fit.
int transfer_pak_storage_slot_path(const char *directory, unsigned slot, const char *extension, char *buf,
                                   std::size_t size);

// 0 with the size of a regular file of at most 64 MiB; -1 otherwise with
// nothing stored.
int transfer_pak_storage_file_size(const char *path, std::uint32_t *size);

// Copies exactly `length` bytes from the current position of `from` to `to`
// in blocks of at most 16384 bytes; -1 on the first short read or write.
int transfer_pak_storage_copy(std::FILE *from, std::FILE *to, std::uint32_t length);

// Closes a stream when the scope ends unless it was closed by hand.
struct file_guard {
  std::FILE *file = nullptr;
  file_guard() = default;
  explicit file_guard(std::FILE *f) : file(f) {}
  file_guard(const file_guard &) = delete;
  file_guard &operator=(const file_guard &) = delete;
  ~file_guard() {
    if (file != nullptr) {
      std::fclose(file);
    }
  }
  // Closes now; false when the close reported an error.
  bool close() {
    std::FILE *f = file;
    file = nullptr;
    return f == nullptr || std::fclose(f) == 0;
  }
};
