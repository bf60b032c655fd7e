#include "standins/standin_support.h"

#include <cstdio>
#include <cstring>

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
      !standin_resolve(core_handle, "ConfigGetParameter", &out->get_parameter) ||
      !standin_resolve(core_handle, "ConfigSetParameter", &out->set_parameter) ||
      !standin_resolve(core_handle, "ConfigListParameters", &out->list_parameters)) {
    *out = standin_core_config{};
    return false;
  }
  return true;
}

namespace {

// The handle of `section`, or null when the record is not bound or the
// section cannot be opened.
m64p_handle open_section(const standin_core_config *config, const char *section) {
  m64p_handle handle = nullptr;
  if (config == nullptr || config->open_section == nullptr ||
      config->open_section(section, &handle) != M64ERR_SUCCESS) {
    return nullptr;
  }
  return handle;
}

bool read_parameter(const standin_core_config *config, const char *section, const char *name, m64p_type type,
                    void *value, int size) {
  m64p_handle handle = open_section(config, section);
  // ConfigGetParameter reports a missing parameter without a message (the
  // ConfigGetParam* readers would log an error) and converts other types.
  return handle != nullptr && config->get_parameter(handle, name, type, value, size) == M64ERR_SUCCESS;
}

struct name_list {
  m64p_type type;
  standin_parameter_name *names;
  int max;
  int count;
};

void collect_name(void *context, const char *name, m64p_type type) {
  auto *list = static_cast<name_list *>(context);
  const std::size_t length = std::strlen(name);
  if (type != list->type || list->count >= list->max || length >= sizeof list->names[0].text) {
    return;
  }
  std::memcpy(list->names[list->count].text, name, length + 1);
  ++list->count;
}

}  // namespace

bool standin_core_config_bool(const standin_core_config *config, const char *section, const char *name,
                              bool fallback) {
  int value = 0;
  return read_parameter(config, section, name, M64TYPE_BOOL, &value, static_cast<int>(sizeof value)) ? value != 0
                                                                                                      : fallback;
}

int standin_core_config_int(const standin_core_config *config, const char *section, const char *name,
                            int fallback) {
  int value = 0;
  return read_parameter(config, section, name, M64TYPE_INT, &value, static_cast<int>(sizeof value)) ? value
                                                                                                     : fallback;
}

bool standin_core_config_string(const standin_core_config *config, const char *section, const char *name, char *buf,
                                int size) {
  // A text that fills the buffer may have been cut there.
  return size > 0 && read_parameter(config, section, name, M64TYPE_STRING, buf, size) &&
         std::strlen(buf) + 1 < static_cast<std::size_t>(size);
}

bool standin_core_config_set(const standin_core_config *config, const char *section, const char *name,
                             m64p_type type, const void *value) {
  m64p_handle handle = open_section(config, section);
  return handle != nullptr && config->set_parameter(handle, name, type, value) == M64ERR_SUCCESS;
}

int standin_core_config_names(const standin_core_config *config, const char *section, m64p_type type,
                              standin_parameter_name *names, int max) {
  m64p_handle handle = open_section(config, section);
  name_list list{type, names, max, 0};
  if (handle == nullptr || config->list_parameters(handle, &list, collect_name) != M64ERR_SUCCESS) {
    return 0;
  }
  return list.count;
}

namespace {

// Whether `name` still holds what `change` set.
bool still_set(const standin_core_config *config, const standin_setting_change &change) {
  if (change.type == M64TYPE_INT) {
    int now = 0;
    return read_parameter(config, change.section, change.name.text, M64TYPE_INT, &now, static_cast<int>(sizeof now)) &&
           now == change.int_set;
  }
  char now[sizeof change.text_set];
  return standin_core_config_string(config, change.section, change.name.text, now, static_cast<int>(sizeof now)) &&
         std::strcmp(now, change.text_set) == 0;
}

}  // namespace

bool standin_setting_set_for_call(const standin_core_config *config, standin_setting_changes *changes, const char *section,
                            const char *name, m64p_type type, const void *value) {
  if (changes->count >= changes->capacity || std::strlen(section) >= sizeof changes->entries[0].section ||
      std::strlen(name) >= sizeof changes->entries[0].name.text) {
    return false;
  }
  standin_setting_change &change = changes->entries[changes->count];
  change = standin_setting_change{};
  std::memcpy(change.section, section, std::strlen(section) + 1);
  std::memcpy(change.name.text, name, std::strlen(name) + 1);
  change.type = type;
  if (type == M64TYPE_INT) {
    change.int_set = *static_cast<const int *>(value);
    if (!read_parameter(config, section, name, M64TYPE_INT, &change.int_before,
                        static_cast<int>(sizeof change.int_before))) {
      return false;
    }
  } else if (type == M64TYPE_STRING) {
    const char *text = static_cast<const char *>(value);
    if (std::strlen(text) >= sizeof change.text_set ||
        !standin_core_config_string(config, section, name, change.text_before,
                                    static_cast<int>(sizeof change.text_before))) {
      return false;
    }
    std::memcpy(change.text_set, text, std::strlen(text) + 1);
  } else {
    return false;
  }
  if (!standin_core_config_set(config, section, name, type, value)) {
    return false;
  }
  ++changes->count;
  return true;
}

void standin_setting_changes_undo(const standin_core_config *config, standin_setting_changes *changes) {
  for (int i = changes->count - 1; i >= 0; --i) {
    const standin_setting_change &change = changes->entries[i];
    if (!still_set(config, change)) continue;
    if (change.type == M64TYPE_INT) {
      standin_core_config_set(config, change.section, change.name.text, M64TYPE_INT, &change.int_before);
    } else {
      standin_core_config_set(config, change.section, change.name.text, M64TYPE_STRING, change.text_before);
    }
  }
  changes->count = 0;
}
