// Dynamic libraries: load by path, look up a symbol, unload.
#pragma once

#include <cstddef>

namespace platform {

// Opaque module handle; null when not loaded.
using dynlib_handle = void *;

// Loads the library at `path` (UTF-8; LoadLibraryExW / dlopen). On Windows a
// path with a folder in it is made full and loaded with
// LOAD_WITH_ALTERED_SEARCH_PATH, so the DLLs the library imports are found in
// its own folder first; a bare name keeps the standard search. Null on
// failure; the reason is then available from dynlib_last_error.
dynlib_handle dynlib_open(const char *path);

// Address of the exported symbol `name`, or null when missing.
void *dynlib_symbol(dynlib_handle handle, const char *name);

// Unloads a library opened with dynlib_open; null is ignored.
void dynlib_close(dynlib_handle handle);

// Writes the reason of the calling thread's last failed dynlib call into
// `buffer` (always terminated, cut at `size`): "Windows error %lu" on
// Windows, the dynamic loader's message elsewhere.
void dynlib_last_error(char *buffer, std::size_t size);

}  // namespace platform

namespace platform {

// Whether a library with the file name `name` (no folder) is loaded in this
// process, without loading it (GetModuleHandleW / dlopen RTLD_NOLOAD).
bool dynlib_is_loaded(const char *name);

// Address of the symbol `name` exported by the main program (the executable
// and what it was linked with), or null when missing
// (GetProcAddress(GetModuleHandleA(NULL)) / dlsym on dlopen(NULL)).
void *dynlib_main_program_symbol(const char *name);

}  // namespace platform
