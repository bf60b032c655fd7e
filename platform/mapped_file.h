// Files mapped into memory and shared with other processes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// One mapped file. `view` is null when closed; `file` and `mapping` are the
// OS handles (a HANDLE or a descriptor; -1 when none).
struct mapped_file {
  void *view = nullptr;
  std::size_t size = 0;
  std::intptr_t file = -1;
  std::intptr_t mapping = -1;
};

// Opens `path` (narrow characters, passed unchanged) for reading and writing,
// shared for reading and writing with other processes, and maps `size` bytes
// of it read-write and shared.
// create = true: the file is created or truncated and then sized to `size`
// (CreateFileA with CREATE_ALWAYS, SetFilePointerEx + SetEndOfFile /
// open with O_CREAT | O_TRUNC, ftruncate).
// create = false: only an existing regular file of at least `size` bytes is
// mapped (OPEN_EXISTING / open without O_CREAT, checked with fstat so that
// no access past its end can fault).
// False on any failure, with nothing left open.
bool mapped_file_open(const char *path, std::size_t size, bool create, mapped_file *out);

// Unmaps the view and closes the mapping and the file; a closed record is
// left alone. The file stays on disk.
void mapped_file_close(mapped_file *file);

}  // namespace platform
