/*
 * Finds the release folder from the running program's path and changes into it, and runs child
 * programs, trying an ".exe" name first and waiting for each. Each start attempt is logged on
 * standard error, as is a directory change reached from the override or the module path. errno is
 * saved around the logging so callers still see the error of the failed call.
 * tessarin_gb_runtime_chdir_to_package_root reads the module path and hands it to
 * tessarin_gb_runtime_package_root_of; a non-empty environment override skips both.
 */
#include "gb_runtime/process_util.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/environment.h"
#include "platform/file.h"
#include "platform/process.h"

namespace {

// Both separators count on every platform, so Windows and POSIX paths split alike.
bool is_separator(char c) { return c == '\\' || c == '/'; }

bool equals_ignoring_case(const char *a, const char *b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

int change_directory(const char *path) { return platform::cwd_set(path) ? 0 : -1; }

// started separates a child that could not be launched (false) from one that ran and exited
// nonzero (true); both return -1.
int spawn_wait_logged(const char *path, const char *const argv[], bool *started) {
  *started = false;
  std::fprintf(stderr, "spawn: trying %s\n", path);
  std::fflush(stderr);
  long status = -1;
  if (!platform::process_run_wait(path, argv, &status)) {
    // Saved because the logging calls may change errno.
    const int error = errno;
    std::fprintf(stderr, "spawn: %s failed: %s\n", path, std::strerror(error));
    std::fflush(stderr);
    errno = error;
    return -1;
  }
  *started = true;
  std::fprintf(stderr, "spawn: %s exited status=%ld\n", path, status);
  std::fflush(stderr);
  return status == 0 ? 0 : -1;
}

}  // namespace

bool tessarin_gb_runtime_package_root_of(const char *program_path, char *output, std::size_t size) {
  if (program_path == nullptr || output == nullptr) {
    errno = EINVAL;
    return false;
  }
  std::size_t folder_length = 0;
  bool found = false;
  // Ends holding the index of the last separator, which is also the folder's length.
  for (std::size_t i = 0; program_path[i] != '\0'; ++i) {
    if (is_separator(program_path[i])) {
      folder_length = i;
      found = true;
    }
  }
  if (!found) {
    errno = EINVAL;
    return false;
  }
  // The last component of the folder: "build" means the root is its parent.
  std::size_t component = folder_length;
  while (component > 0 && !is_separator(program_path[component - 1])) {
    --component;
  }
  // "/opt/gb/build/tool" has folder length 13 and component start 8, so the length becomes 7 and
  // the root is "/opt/gb".
  if (component > 0 && folder_length - component == 5 && equals_ignoring_case(program_path + component, "build", 5)) {
    folder_length = component - 1;
    // Keep the separator of a root folder ("/build", "C:\build"): the bare
    // "" or "C:" would name another folder.
    if (folder_length == 0 || (folder_length == 2 && program_path[1] == ':')) {
      // "/build/tool" gives length 0, raised to 1 for "/"; "C:\build\tool" gives 2, raised to 3
      // for "C:\".
      ++folder_length;
    }
  }
  if (folder_length + 1 > size) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(output, program_path, folder_length);
  output[folder_length] = '\0';
  return true;
}

int tessarin_gb_runtime_chdir_to_package_root() {
  const char *override_root = platform::environment_get("GB_RUNTIME_PACKAGE_ROOT");
  if (override_root != nullptr && *override_root != '\0') {
    const int result = change_directory(override_root);
    std::fprintf(stderr, "cwd: package root override '%s' result=%d\n", override_root, result);
    std::fflush(stderr);
    return result;
  }
  char path[1024];
  const std::size_t length = platform::process_module_path(path, sizeof(path));
  // A length equal to the buffer size is taken as a cut-off path.
  if (length == 0 || length >= sizeof(path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  char root[1024];
  if (!tessarin_gb_runtime_package_root_of(path, root, sizeof(root))) {
    return -1;
  }
  const int result = change_directory(root);
  const int error = errno;
  std::fprintf(stderr, "cwd: package root '%s' result=%d\n", root, result);
  std::fflush(stderr);
  errno = error;
  return result;
}

int tessarin_gb_runtime_execv_with_exe_fallback(const char *path, const char *const argv[]) {
  if (path == nullptr || argv == nullptr) {
    errno = EINVAL;
    return -1;
  }
  bool started = false;
  const std::size_t length = std::strlen(path);
  // length > 3 keeps path[length - 4] inside the string; ".EXE" matches too.
  if (length > 3 && path[length - 4] == '.' && equals_ignoring_case(path + length - 3, "exe", 3)) {
    return spawn_wait_logged(path, argv, &started);
  }
  char with_exe[512];
  // Five extra bytes: ".exe" and the terminator.
  if (length + 5 > sizeof(with_exe)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(with_exe, path, length);
  std::memcpy(with_exe + length, ".exe", 5);
  const int first = spawn_wait_logged(with_exe, argv, &started);
  // A child that ran is final even when it failed, so a nonzero exit never leads to the bare-name
  // attempt.
  if (started) {
    if (first != 0) {
      std::fprintf(stderr, "spawn: %s started and returned nonzero; not trying extensionless fallback\n", with_exe);
      std::fflush(stderr);
    }
    return first;
  }
  const int first_error = errno;
  const int second = spawn_wait_logged(path, argv, &started);
  if (started) {
    return second;
  }
  // When neither name starts, the first attempt's errno is reported.
  errno = first_error;
  return -1;
}
