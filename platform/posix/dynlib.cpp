#include "platform/dynlib.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace platform {
namespace {

// dlerror() is cleared by every call; keep the message of the last failure.
thread_local std::string t_last_error;

void remember_dl_error(const char *fallback) {
  const char *text = dlerror();
  t_last_error = text != nullptr ? text : fallback;
}

}  // namespace

dynlib_handle dynlib_open(const char *path) {
  dlerror();
  void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    remember_dl_error("dlopen failed");
  }
  return handle;
}

void *dynlib_symbol(dynlib_handle handle, const char *name) {
  if (handle == nullptr) {
    t_last_error = "library not loaded";
    return nullptr;
  }
  dlerror();
  void *address = dlsym(handle, name);
  if (address == nullptr) {
    remember_dl_error("symbol not found");
  }
  return address;
}

void dynlib_close(dynlib_handle handle) {
  if (handle != nullptr) {
    dlclose(handle);
  }
}

void dynlib_last_error(char *buffer, std::size_t size) {
  if (size == 0) {
    return;
  }
  std::snprintf(buffer, size, "%s", t_last_error.c_str());
}

}  // namespace platform

namespace platform {

void *dynlib_main_program_symbol(const char *name) {
  // dlopen(NULL) gives the global scope of the program: the executable and
  // the libraries it was linked with, but no library opened RTLD_LOCAL.
  void *self = dlopen(nullptr, RTLD_NOW);
  if (self == nullptr) {
    return nullptr;
  }
  void *address = dlsym(self, name);
  dlclose(self);
  return address;
}

bool dynlib_is_loaded(const char *name) {
  void *handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) {
    return false;
  }
  dlclose(handle);
  return true;
}

}  // namespace platform
