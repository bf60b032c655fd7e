// What the launcher asks of the system, in the system's own text: UTF-16
// (wchar_t) on Windows, bytes on POSIX. Its own path and command line, the
// environment, folders, starting a program without waiting, and showing a
// failure to the user.
#pragma once

#include <cstddef>

namespace platform {

#ifdef _WIN32
using native_char = wchar_t;
#define TESSARIN_NATIVE(text) L##text
#else
using native_char = char;
#define TESSARIN_NATIVE(text) text
#endif

// Length of a terminated native text.
std::size_t native_length(const native_char *text);

// Formats `folder`, the path separator and `name` into `buffer` of `size`
// characters ("%ls\\%ls" with swprintf on Windows, "%s/%s" with snprintf on
// POSIX) and returns the formatter's result unchanged.
int native_format_path(native_char *buffer, std::size_t size, const native_char *folder, const native_char *name);

// The running program's own path (GetModuleFileNameW, readlink of
// /proc/self/exe) into `buffer` of `size` characters: the number of
// characters, terminated; `size` when the path did not fit; 0 on failure.
std::size_t native_module_path(native_char *buffer, std::size_t size);

// The raw command line the process was started with (GetCommandLineW), or
// null where programs receive only an argument vector (POSIX).
const native_char *native_command_line();

// Size of the variable's value in characters with the terminator, 0 when it
// is not set.
std::size_t native_environment_size(const native_char *name);

// Copies the variable's value into `buffer`; false when it is not set or
// does not fit.
bool native_environment_get(const native_char *name, native_char *buffer, std::size_t size);

// Sets the variable in this process's environment, overwriting it; children
// started afterwards inherit it. False on failure.
bool native_environment_set(const native_char *name, const native_char *value);

// Creates one folder; false when it could not (it exists, access denied).
bool native_create_directory(const native_char *path);

enum class native_path_kind { missing, file, directory };

// What is at `path`; anything that exists and is not a folder is a file.
native_path_kind native_path_type(const native_char *path);

// Changes the current directory; false on failure.
bool native_change_directory(const native_char *path);

// Starts `program` with `folder` as its current directory and this process's
// environment, without waiting for it and without keeping it.
// Windows: `command_line` (the program quoted at its head) goes to
// CreateProcessW with no application name and no inherited handles;
// `arguments` is unused. POSIX: the child's argument vector is `program`
// followed by the null-terminated `arguments`; `command_line` is unused.
bool native_start_detached(const native_char *program, native_char *command_line, char *const *arguments,
                           const native_char *folder);

// Shows a failure to the user: a modal error box captioned "TESSARIN
// EMULATOR" with no owner window on Windows, "TESSARIN EMULATOR: <text>" on
// standard error on POSIX. When TESSARIN_LAUNCHER_MESSAGE_FILE names a file,
// the text goes there instead (UTF-8), so tests need no one to close a box.
void native_show_error(const native_char *text);

}  // namespace platform
