// File and path helpers of the GB side. Paths are narrow texts; '/' is the
// only separator these helpers produce or split at.
#pragma once

#include <cstddef>

// True for an existing regular file; the path is UTF-8 (any Unicode name
// works on Windows). A null path sets errno to EINVAL.
bool tessarin_gb_runtime_file_exists_regular(const char *path);

// True when both paths name one existing regular file.
bool tessarin_gb_runtime_paths_refer_to_same_regular_file(const char *a, const char *b);

// Creates one directory level: 0 when it was made or already is a directory
// (a null or empty path does nothing), -1 otherwise.
int tessarin_gb_runtime_ensure_directory(const char *path);

// Creates every folder above the last component of `path` (which is never
// created). 0, or -1 with errno set (ENAMETOOLONG above 1023 characters).
int tessarin_gb_runtime_ensure_parent_directories(const char *path);

// Copies a file's bytes into `destination`, written in place. 0, or -1.
int tessarin_gb_runtime_copy_file(const char *source, const char *destination);

// Renames `source` over `destination` durably, replacing it. 0, or -1.
int tessarin_gb_runtime_replace_file(const char *source, const char *destination);

// Removes a file: 0, or -1 with errno set.
int tessarin_gb_runtime_unlink(const char *path);

// The calling process's identifier.
int tessarin_gb_runtime_getpid();

// directory + '/' + name into `output` (no '/' added when the directory is
// empty or already ends with one). False with `output` untouched when it
// does not fit.
bool tessarin_gb_runtime_join_path(char *output, std::size_t size, const char *directory, const char *name);

// Splits at the last '/': "a/b/c" gives "a/b" and "c"; without '/' the
// directory is ".". Outputs are cut to their size and terminated; an output
// of size 0 is not touched.
void tessarin_gb_runtime_split_path(const char *path, char *directory, std::size_t directory_size, char *name,
                                    std::size_t name_size);
