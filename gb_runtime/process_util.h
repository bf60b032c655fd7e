// Package root and child programs of the GB runtime programs.
#pragma once

#include <cstddef>

// Changes the working directory to the release folder: GB_RUNTIME_PACKAGE_ROOT
// when set and not empty, else the folder of the running program (its parent
// when that folder is named "build" in any letter case). Returns the change
// directory result, 0 or -1 with errno set; prints a "cwd:" line when a
// change was attempted.
int tessarin_gb_runtime_chdir_to_package_root();

// The package root for a program at `program_path`: its folder, or the
// parent of a "build" folder. '\' and '/' both separate. False with errno
// EINVAL when the path has no separator, ENAMETOOLONG when `size` is short.
bool tessarin_gb_runtime_package_root_of(const char *program_path, char *output, std::size_t size);

// Runs `path` with `argv` (null-terminated, argv[0] the program name) and
// waits: "tool" tries "tool.exe" first and "tool" only when "tool.exe" could
// not be started; a path ending in ".exe" is tried alone. 0 when a child ran
// and exited with status 0, else -1 (errno of the failed start kept).
// Each attempt is logged on standard error with the word "spawn:".
int tessarin_gb_runtime_execv_with_exe_fallback(const char *path, const char *const argv[]);
