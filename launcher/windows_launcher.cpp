/*
 * Starts the client from the release folder, which is found from the launcher's own path by
 * cutting off the file name. Before the start it makes the working folders and puts the library
 * folders in front of PATH. It also sets the runtime and certificate variables and moves into the
 * release folder, so the child inherits all of it. The command-line helpers turn the raw system
 * command line into the client's command. On systems with no raw line, the argument vector is
 * passed on instead.
 */
#include "launcher/windows_launcher.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

using platform::native_char;

namespace {

// Names inside the release folder. The runtime variables and the PATH
// prefix stay relative: the client runs with the release folder as its
// current directory.
#ifdef _WIN32
constexpr native_char separator = L'\\';
// Joins the entries of PATH.
constexpr native_char path_list_separator = L';';
// Entries put in front of PATH. They are relative, so they resolve only once the current directory
// is the release folder.
constexpr const native_char *path_prefix = L"dll;client;runtimes\\gb";
constexpr const native_char *client_program = L"client\\tessarin_client.exe";
constexpr const native_char *certificate_file = L"ssl\\cert.pem";
constexpr const native_char *dual_server = L"runtimes\\gb\\tessarin_gb_runtime_dual_server.exe";
constexpr const native_char *fixed_host = L"runtimes\\gb\\tessarin_gb_runtime_fixed_host.exe";
constexpr const native_char *mobile_runtime = L"runtimes\\gb\\tessarin_gb_runtime_mobile_runtime.exe";
constexpr const native_char *n64_home = L"runtimes\\n64";
#else
constexpr native_char separator = '/';
constexpr native_char path_list_separator = ':';
constexpr const native_char *path_prefix = "dll:client:runtimes/gb";
constexpr const native_char *client_program = "client/tessarin_client";
constexpr const native_char *certificate_file = "ssl/cert.pem";
constexpr const native_char *dual_server = "runtimes/gb/tessarin_gb_runtime_dual_server";
constexpr const native_char *fixed_host = "runtimes/gb/tessarin_gb_runtime_fixed_host";
constexpr const native_char *mobile_runtime = "runtimes/gb/tessarin_gb_runtime_mobile_runtime";
constexpr const native_char *n64_home = "runtimes/n64";
#endif

// Only space and tab count as blanks. Other whitespace stays part of a name or of the tail.
bool is_blank(native_char c) { return c == TESSARIN_NATIVE(' ') || c == TESSARIN_NATIVE('\t'); }

// Takes a count of characters, not bytes. The result may be null and is released with std::free.
native_char *allocate_text(std::size_t characters) {
  return static_cast<native_char *>(std::malloc(characters * sizeof(native_char)));
}

// Shows the message and gives the launcher's failure exit code, so every failure path can simply
// return it.
int fail(const native_char *message) {
  platform::native_show_error(message);
  return 1;
}

}  // namespace

// Scans the whole string and keeps the position of the last separator. For "C:\rel\launcher.exe"
// the path becomes "C:\rel".
bool tessarin_launcher_cut_to_folder(native_char *path) {
  native_char *last = nullptr;
  for (native_char *p = path; *p != 0; ++p) {
    if (*p == separator) {
      last = p;
    }
  }
  // A bare file name has no folder part and is left unchanged.
  if (last == nullptr) {
    return false;
  }
  *last = 0;
  return true;
}

bool tessarin_launcher_form_path(tessarin_launcher_path &path, const native_char *folder, const native_char *name) {
  const int written = platform::native_format_path(path, tessarin_launcher_path_capacity, folder, name);
  // A result below 1 or of 260 and above is a failure, so the path is only used when it was formed
  // whole.
  return written >= 1 && written < static_cast<int>(tessarin_launcher_path_capacity);
}

// Example: for `  "C:\a b\l.exe"  -x "y z"` the quoted name is skipped with its quotes, and then
// the blanks after it. The tail returned is `-x "y z"`, unchanged.
const native_char *tessarin_launcher_argument_tail(const native_char *command_line) {
  const native_char *p = command_line;
  while (is_blank(*p)) {
    ++p;
  }
  if (*p == TESSARIN_NATIVE('"')) {
    ++p;
    while (*p != 0 && *p != TESSARIN_NATIVE('"')) {
      ++p;
    }
    // An unclosed quote runs to the end of the line, and the tail is then empty.
    if (*p != 0) {
      ++p;
    }
  } else {
    while (*p != 0 && !is_blank(*p)) {
      ++p;
    }
  }
  while (is_blank(*p)) {
    ++p;
  }
  return p;
}

native_char *tessarin_launcher_client_command(const native_char *client, const native_char *tail) {
  const std::size_t client_length = platform::native_length(client);
  const std::size_t tail_length = platform::native_length(tail);
  // The command needs client + tail + 4 characters: two quotes, one blank and the terminator.
  native_char *command = allocate_text(client_length + tail_length + 5);
  if (command == nullptr) {
    return nullptr;
  }
  native_char *p = command;
  *p++ = TESSARIN_NATIVE('"');
  std::memcpy(p, client, client_length * sizeof(native_char));
  p += client_length;
  *p++ = TESSARIN_NATIVE('"');
  // When the tail is empty, the command ends at the closing quote with no trailing blank.
  if (tail_length != 0) {
    *p++ = TESSARIN_NATIVE(' ');
    std::memcpy(p, tail, tail_length * sizeof(native_char));
    p += tail_length;
  }
  *p = 0;
  return command;
}

bool tessarin_launcher_extend_path() {
  const native_char *name = TESSARIN_NATIVE("PATH");
  const std::size_t prefix_length = platform::native_length(path_prefix);
  const std::size_t old_size = platform::native_environment_size(name);
  // A size of 0 is taken as PATH being unset. The value becomes the prefix alone, copied together
  // with its terminator.
  if (old_size == 0) {
    native_char *value = allocate_text(prefix_length + 1);
    if (value == nullptr) {
      return false;
    }
    std::memcpy(value, path_prefix, (prefix_length + 1) * sizeof(native_char));
    const bool ok = platform::native_environment_set(name, value);
    std::free(value);
    return ok;
  }
  // The reported size is used as the buffer size for reading the old value.
  native_char *old_value = allocate_text(old_size);
  if (old_value == nullptr) {
    return false;
  }
  if (!platform::native_environment_get(name, old_value, old_size)) {
    std::free(old_value);
    return false;
  }
  // The length is measured again from what was read, and that figure sizes the new value.
  const std::size_t old_length = platform::native_length(old_value);
  // The new value holds the prefix, one list separator, the old value and the terminator. For
  // example, "dll:client:runtimes/gb" and "/usr/bin" give "dll:client:runtimes/gb:/usr/bin".
  native_char *value = allocate_text(prefix_length + old_length + 2);
  if (value == nullptr) {
    std::free(old_value);
    return false;
  }
  std::memcpy(value, path_prefix, prefix_length * sizeof(native_char));
  value[prefix_length] = path_list_separator;
  std::memcpy(value + prefix_length + 1, old_value, (old_length + 1) * sizeof(native_char));
  const bool ok = platform::native_environment_set(name, value);
  std::free(value);
  // The new value is freed in both the success and failure cases. The old buffer is freed on every
  // path past its allocation.
  std::free(old_value);
  return ok;
}

int tessarin_launcher_main(char *const *arguments) {
  tessarin_launcher_path release_folder{};
  // A length that reaches the capacity is treated as a path that was cut. The launcher stops
  // rather than work from a partial folder.
  const std::size_t own_length = platform::native_module_path(release_folder, tessarin_launcher_path_capacity);
  if (own_length == 0 || own_length >= tessarin_launcher_path_capacity) {
    return fail(TESSARIN_NATIVE("Failed to locate the launcher."));
  }
  if (!tessarin_launcher_cut_to_folder(release_folder)) {
    return fail(TESSARIN_NATIVE("Failed to locate the release folder."));
  }

  // Folders that already exist or cannot be made are the client's concern.
  tessarin_launcher_path path{};
  // The result of each create is ignored, and a name too long to form is skipped.
  for (const native_char *folder : {TESSARIN_NATIVE("roms"), TESSARIN_NATIVE("config"), TESSARIN_NATIVE("export")}) {
    if (tessarin_launcher_form_path(path, release_folder, folder)) {
      platform::native_create_directory(path);
    }
  }

  if (!tessarin_launcher_extend_path()) {
    return fail(TESSARIN_NATIVE("Failed to prepare the runtime environment."));
  }
  // The results are not checked. These relative values hold for the client because it starts with
  // the release folder as its current directory.
  platform::native_environment_set(TESSARIN_NATIVE("TESSARIN_EMULATOR_GB_RUNTIME_DUAL_SERVER"), dual_server);
  platform::native_environment_set(TESSARIN_NATIVE("TESSARIN_EMULATOR_GB_RUNTIME_FIXED_HOST_RUNTIME"), fixed_host);
  platform::native_environment_set(TESSARIN_NATIVE("TESSARIN_EMULATOR_GB_RUNTIME_MOBILE_RUNTIME"), mobile_runtime);
  platform::native_environment_set(TESSARIN_NATIVE("TESSARIN_EMULATOR_N64_RUNTIME_HOME"), n64_home);
  // The certificate variable is absolute, formed from the release folder, and set only when the
  // file exists as a regular file.
  if (tessarin_launcher_form_path(path, release_folder, certificate_file) &&
      platform::native_path_type(path) == platform::native_path_kind::file) {
    platform::native_environment_set(TESSARIN_NATIVE("SSL_CERT_FILE"), path);
  }
  // This must come before the start so that the relative PATH entries and variables resolve. Its
  // result is not checked.
  platform::native_change_directory(release_folder);

  if (!tessarin_launcher_form_path(path, release_folder, client_program) ||
      platform::native_path_type(path) != platform::native_path_kind::file) {
    return fail(TESSARIN_NATIVE("The client runtime was not found."));
  }
  // Where the system hands over the raw command line, the arguments go on
  // exactly as typed; elsewhere the argument vector goes on instead.
  native_char *command = nullptr;
  // A null command line means the system gives none. `command` then stays null and only
  // `arguments` reach the client.
  if (const native_char *own_command = platform::native_command_line(); own_command != nullptr) {
    command = tessarin_launcher_client_command(path, tessarin_launcher_argument_tail(own_command));
    if (command == nullptr) {
      return fail(TESSARIN_NATIVE("Failed to allocate launcher command."));
    }
  }
  const bool started = platform::native_start_detached(path, command, arguments, release_folder);
  // The command is freed whether or not the start succeeded. Freeing a null pointer does nothing.
  std::free(command);
  if (!started) {
    return fail(TESSARIN_NATIVE("Failed to start TESSARIN EMULATOR."));
  }
  return 0;
}
