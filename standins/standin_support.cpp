#include "standins/standin_support.h"

#include <cstdio>

#include "platform/environment.h"

platform::dynlib_handle standin_wrapped_open(standin_wrapped_library *library) {
  if (library->tried) {
    return library->handle;
  }
  library->tried = true;
  const char *path = platform::environment_get(library->override_variable);
  if (path == nullptr || path[0] == '\0') {
    path = library->default_path;
  }
  library->handle = platform::dynlib_open(path);
  if (library->handle == nullptr) {
    char reason[256];
    platform::dynlib_last_error(reason, sizeof reason);
    std::fprintf(stderr, "Tessarin %s stand-in: cannot load %s: %s\n", library->kind, path, reason);
    std::fflush(stderr);
  }
  return library->handle;
}

void standin_wrapped_close(standin_wrapped_library *library) {
  platform::dynlib_close(library->handle);
  library->handle = nullptr;
}

bool standin_core_config_bind(void *core_handle, standin_core_config *out) {
  *out = standin_core_config{};
  if (core_handle == nullptr || !standin_resolve(core_handle, "ConfigOpenSection", &out->open_section) ||
      !standin_resolve(core_handle, "ConfigGetParameter", &out->get_parameter)) {
    *out = standin_core_config{};
    return false;
  }
  return true;
}

namespace {

bool read_parameter(const standin_core_config *config, const char *section, const char *name, m64p_type type,
                    int *value) {
  if (config == nullptr || config->open_section == nullptr || config->get_parameter == nullptr) {
    return false;
  }
  m64p_handle handle = nullptr;
  if (config->open_section(section, &handle) != M64ERR_SUCCESS) {
    return false;
  }
  // ConfigGetParameter reports a missing parameter without a message (the
  // ConfigGetParam* readers would log an error) and converts other types.
  return config->get_parameter(handle, name, type, value, static_cast<int>(sizeof *value)) == M64ERR_SUCCESS;
}

}  // namespace

bool standin_core_config_bool(const standin_core_config *config, const char *section, const char *name,
                              bool fallback) {
  int value = 0;
  return read_parameter(config, section, name, M64TYPE_BOOL, &value) ? value != 0 : fallback;
}

int standin_core_config_int(const standin_core_config *config, const char *section, const char *name,
                            int fallback) {
  int value = 0;
  return read_parameter(config, section, name, M64TYPE_INT, &value) ? value : fallback;
}
