// Small files that another process rewrites or replaces at any time.
#pragma once

#include <cstddef>

namespace platform {

// Opens the existing file `path` (narrow characters, passed unchanged) for
// reading while letting others read, write and delete it (CreateFileA with
// FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE / open O_RDONLY),
// makes one read of at most `capacity` bytes into `buffer` and closes the
// file on every path. True when open, read and close all succeeded; the
// byte count read goes to `count`. No allocation.
bool shared_read(const char *path, void *buffer, std::size_t capacity, std::size_t *count);

}  // namespace platform
