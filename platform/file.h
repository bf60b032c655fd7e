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

// Renames `from` over `to`, replacing it, and pushes the rename to disk
// (MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
// rename plus an fsync of the directory elsewhere). On Windows a rename
// refused because another handle holds either file (sharing violation,
// access denied) is tried again for up to 2 s; errno says why a rename
// failed. True once the rename is done, even when only the folder's flush
// failed: the file is then at `to`, and `synced` (when given) is false.
bool file_replace(const char *from, const char *to, bool *synced = nullptr);

// Renames `from` to `to` only when nothing is at `to` (false with EEXIST,
// `to` untouched, when something is); on a file system without
// RENAME_NOREPLACE the name is reserved by an exclusive create and renamed
// over, so neither hard links nor the flag are needed. Retried on Windows
// while another handle holds a file, and flushed, as file_replace is; its
// true and `synced` mean what they mean there.
bool file_rename_new(const char *from, const char *to, bool *synced = nullptr);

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

// fwrite through the fault hook below: the number of bytes written.
std::size_t file_write(const void *data, std::size_t size, std::FILE *file);

// One open directory listing.
struct dir_listing;

// Opens the listing of a directory; null when it cannot be read.
dir_listing *dir_open(const char *path);

// The next entry's name (UTF-8) in the order the system lists them, "." and
// ".." left out; null at the end. Valid until the next call.
const char *dir_next(dir_listing *listing);

void dir_close(dir_listing *listing);

// Fault injection for the crash-safety tests. Once armed, the write, flush,
// replace, rename and remove operations above are counted (from 1); at the counted
// operation `at`, `kill` ends the process at once, before the operation,
// without flushing anything (SIGKILL / TerminateProcess), and `no_space`
// makes that and every later write or flush fail with ENOSPC, as a full disk
// would. Off by default; only a test arms it.
enum class file_fault { none, kill, no_space };
void file_fault_arm(file_fault mode, std::uint64_t at);

// Operations counted since the hook was armed.
std::uint64_t file_fault_operations();

// For the implementations: counts one operation while the hook is armed;
// true (errno set) when the operation must fail. `data` marks a write or
// flush, the operations a full disk refuses.
bool file_fault_strike(bool data);

}  // namespace platform
