// Files and directories by UTF-8 path.
#pragma once

#include <cstdint>
#include <cstdio>

namespace platform {

// fopen by UTF-8 path. On Windows the path is converted to UTF-16 (invalid
// sequences fail with EILSEQ) and opened with _wfopen, so any Unicode name
// works. Null on failure with errno set.
std::FILE *file_open(const char *path, const char *mode);

// True when `path` names a regular file; its size goes to `size` if given.
bool file_is_regular(const char *path, std::uint64_t *size);

// True when `path` names a directory.
bool dir_exists(const char *path);

// Creates one directory level. True when it was created or already is a
// directory.
bool dir_create(const char *path);

// Removes a file. True when removed; false (errno set) otherwise.
bool file_remove(const char *path);

// Pushes the stream's buffered and cached data to the disk.
bool file_flush_to_disk(std::FILE *file);

// Renames `from` over `to`, replacing it, and returns only once the rename
// is on disk (MoveFileExA with MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH; rename plus an fsync of the directory elsewhere).
bool file_replace(const char *from, const char *to);

// The current working directory into `buffer`; false when it does not fit.
bool cwd_get(char *buffer, std::size_t size);

// Changes the current working directory.
bool cwd_set(const char *path);

}  // namespace platform

namespace platform {

// True when both paths name one existing regular file. Windows compares the
// _fullpath forms without regard to case or separator kind; elsewhere the
// device and inode numbers decide.
bool file_same_regular(const char *a, const char *b);

}  // namespace platform
