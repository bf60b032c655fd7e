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
// of it read-write and shared. Only a regular file is opened: a symbolic
// link (or other reparse point), a folder, a FIFO or a device at the path is
// refused before anything is written, so the path cannot steer the writes
// into some other file.
// create = true: the file is created, or an existing one emptied, and then
// sized to `size` (CreateFileW with OPEN_ALWAYS and
// FILE_FLAG_OPEN_REPARSE_POINT, SetEndOfFile / open with O_CREAT |
// O_NOFOLLOW, ftruncate).
// create = false: only an existing regular file of at least `size` bytes is
// mapped (OPEN_EXISTING / open with O_NOFOLLOW and without O_CREAT, checked
// with fstat so that no access past its end can fault).
// False on any failure, with nothing left open.
bool mapped_file_open(const char *path, std::size_t size, bool create, mapped_file *out);

// Unmaps the view and closes the mapping and the file; a closed record is
// left alone. The file stays on disk.
void mapped_file_close(mapped_file *file);

// Runs `access(context)`, which reads or writes the view of `file`, and
// tells whether it ran to its end. Another process can shorten the file
// under the mapping (on Linux; Windows refuses to shorten a mapped file), and
// the first touch of a page past the new end then faults (SIGBUS). Such a
// fault inside `access`, on this view, ends `access` at that point and gives
// false; any other fault is left to whatever handled it before. `access` must
// hold nothing that needs undoing when cut short: no locks, no allocations,
// no objects with destructors. Accesses of one thread do not nest.
bool mapped_file_access(const mapped_file &file, void (*access)(void *context), void *context);

}  // namespace platform
