// One loaded dynamic library (the core or a plugin).
#pragma once

#include <cstddef>

struct tessarin_n64_runtime_dynlib {
  void *handle;  // null when closed
};

// Loads `path`; true when loaded.
bool tessarin_n64_runtime_dynlib_open(tessarin_n64_runtime_dynlib *lib, const char *path);

// Stores the address of `name` into `out`, a function-pointer object of
// `size` bytes. False when the symbol is missing or `size` is not the size
// of a function pointer.
bool tessarin_n64_runtime_dynlib_symbol(const tessarin_n64_runtime_dynlib *lib, const char *name, void *out,
                                        std::size_t size);

// Unloads the library if open and marks it closed.
void tessarin_n64_runtime_dynlib_close(tessarin_n64_runtime_dynlib *lib);

// Text of the last failure of this thread's dynlib calls, in a static buffer.
const char *tessarin_n64_runtime_dynlib_error();
