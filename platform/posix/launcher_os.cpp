#include "platform/launcher_os.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/process.h"

extern char **environ;

namespace platform {

std::size_t native_length(const native_char *text) { return std::strlen(text); }

int native_format_path(native_char *buffer, std::size_t size, const native_char *folder, const native_char *name) {
  return std::snprintf(buffer, size, "%s/%s", folder, name);
}

// The same rule as GetModuleFileNameW: a full buffer counts as cut.
std::size_t native_module_path(native_char *buffer, std::size_t size) { return process_module_path(buffer, size); }

const native_char *native_command_line() { return nullptr; }

std::size_t native_environment_size(const native_char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? std::strlen(value) + 1 : 0;
}

bool native_environment_get(const native_char *name, native_char *buffer, std::size_t size) {
  const char *value = std::getenv(name);
  if (value == nullptr || size == 0) {
    return false;
  }
  const std::size_t length = std::strlen(value);
  if (length >= size) {
    return false;
  }
  std::memcpy(buffer, value, length + 1);
  return true;
}

bool native_environment_set(const native_char *name, const native_char *value) {
  return setenv(name, value, 1) == 0;
}

bool native_create_directory(const native_char *path) { return mkdir(path, 0777) == 0; }

native_path_kind native_path_type(const native_char *path) {
  struct stat status {};
  if (stat(path, &status) != 0) {
    return native_path_kind::missing;
  }
  return S_ISDIR(status.st_mode) ? native_path_kind::directory : native_path_kind::file;
}

bool native_change_directory(const native_char *path) { return chdir(path) == 0; }

bool native_start_detached(const native_char *program, native_char *command_line, char *const *arguments,
                           const native_char *folder) {
  (void)command_line;
  std::vector<char *> argv{const_cast<char *>(program)};
  for (char *const *argument = arguments; argument != nullptr && *argument != nullptr; ++argument) {
    argv.push_back(*argument);
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    return false;
  }
  bool ok = posix_spawn_file_actions_addchdir_np(&actions, folder) == 0;
  // The child is not waited for: once the launcher exits it belongs to init.
  pid_t child = -1;
  ok = ok && posix_spawn(&child, program, &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return ok;
}

void native_show_error(const native_char *text) {
  const char *capture = std::getenv("TESSARIN_LAUNCHER_MESSAGE_FILE");
  if (capture != nullptr && *capture != '\0') {
    if (std::FILE *file = std::fopen(capture, "wb"); file != nullptr) {
      std::fputs(text, file);
      std::fclose(file);
      return;
    }
  }
  std::fprintf(stderr, "TESSARIN EMULATOR: %s\n", text);
  std::fflush(stderr);
}

}  // namespace platform
