// Small files that another process rewrites or replaces at any time.
#pragma once

#include <cstddef>

namespace platform {

// Opens the existing file `path` (UTF-8; UTF-16 on Windows) for reading
// while letting others read, write and delete it (CreateFileW with
// FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE / open O_RDONLY |
// O_NONBLOCK, so a FIFO at the path never blocks), makes one read of at most
// `capacity` bytes into `buffer` and closes the file on every path. True when
// open, read and close all succeeded; the byte count read goes to `count`. A
// folder at the path is a failure.
bool shared_read(const char *path, void *buffer, std::size_t capacity, std::size_t *count);

}  // namespace platform
