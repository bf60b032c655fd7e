// Files that live only in memory: no directory entry on any disk, gone when
// the last descriptor is closed, yet openable by path from this process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// One anonymous file; `handle` is -1 when none is open.
struct anonymous_file {
  std::intptr_t handle = -1;
};

// Creates an anonymous file named `name` (for diagnostics only; it names no
// path) holding `size` bytes of `data` (memfd_create). The descriptor is
// not inherited by child processes. False on failure (errno set), with
// nothing left open; on systems without such files, always false.
bool anonymous_file_create(const char *name, const void *data, std::size_t size, anonymous_file *out);

// A path by which this process can open the file again, each open with its
// own position ("/proc/self/fd/N"). Writes through such a path change the
// same file. False when the file is not open or the path does not fit.
bool anonymous_file_path(const anonymous_file *file, char *buffer, std::size_t size);

// Closes the file; its content is gone once no other open refers to it. A
// closed record is left alone.
void anonymous_file_close(anonymous_file *file);

}  // namespace platform
