/*
 * Thin wrappers over the platform loader that keep one handle per library and copy symbol
 * addresses into function-pointer objects whose size is checked. The loader's last error is
 * fetched into a file-scope buffer that each call to the error function overwrites.
 */
#include "n64_runtime/dynlib.h"

#include <cstring>

#include "platform/dynlib.h"

namespace {

// Windows' "Windows error %lu" fits 64 bytes; the dynamic loader's messages
// elsewhere carry the path and need more.
#ifdef _WIN32
char g_error[64];
#else
char g_error[512];
#endif

using any_function = void (*)();

}  // namespace

bool tessarin_n64_runtime_dynlib_open(tessarin_n64_runtime_dynlib *lib, const char *path) {
  lib->handle = platform::dynlib_open(path);
  return lib->handle != nullptr;
}

bool tessarin_n64_runtime_dynlib_symbol(const tessarin_n64_runtime_dynlib *lib, const char *name, void *out,
                                        std::size_t size) {
  // Copying the address into an object of another size would over- or under-write it, so only
  // targets the size of a function pointer are accepted.
  if (size != sizeof(any_function)) {
    return false;
  }
  void *address = platform::dynlib_symbol(lib->handle, name);
  if (address == nullptr) {
    return false;
  }
  // memcpy moves the address's bytes into the function-pointer object without a direct cast
  // between object and function pointers.
  std::memcpy(out, &address, size);
  return true;
}

void tessarin_n64_runtime_dynlib_close(tessarin_n64_runtime_dynlib *lib) {
  platform::dynlib_close(lib->handle);
  lib->handle = nullptr;
}

const char *tessarin_n64_runtime_dynlib_error() {
  platform::dynlib_last_error(g_error, sizeof(g_error));
  return g_error;
}
