// The launcher the user starts: it makes the release folder's working
// folders, extends the environment so the client and the runtimes find their
// libraries and each other, and starts the client without waiting for it.
// Every failure is shown to the user once and ends the launcher with 1.
#pragma once

#include <cstddef>

#include "platform/launcher_os.h"

// Characters of the launcher's own path and of every path formed from the
// release folder, terminator included.
inline constexpr std::size_t tessarin_launcher_path_capacity = 260;

using tessarin_launcher_path = platform::native_char[tessarin_launcher_path_capacity];

// Cuts `path` at its last separator so that it names the folder; false,
// leaving it alone, when it has none.
bool tessarin_launcher_cut_to_folder(platform::native_char *path);

// Forms folder, separator and name into `path`. True only when the formatter
// reports 1 to 259 characters: a longer path cannot be formed.
bool tessarin_launcher_form_path(tessarin_launcher_path &path, const platform::native_char *folder,
                                 const platform::native_char *name);

// What follows the program name in a raw command line: leading blanks, then
// a quoted name up to its closing quote (or the end) or a bare name up to the
// first blank, then blanks are skipped; the rest is returned as it is.
const platform::native_char *tessarin_launcher_argument_tail(const platform::native_char *command_line);

// The client's command line: the client path in double quotes, then one
// blank and the tail when there is one. Allocated with std::malloc (free it
// with std::free); null when it could not be allocated.
platform::native_char *tessarin_launcher_client_command(const platform::native_char *client,
                                                        const platform::native_char *tail);

// Puts the release folder's library folders in front of PATH (alone when
// PATH is not set). False when a buffer could not be allocated or PATH could
// not be read or set.
bool tessarin_launcher_extend_path();

// The whole launcher. `arguments` are the launcher's own arguments after the
// program name (argv + 1): passed on to the client where programs receive an
// argument vector; on Windows the tail of the raw command line goes instead.
// Returns the exit code: 0 once the client was started, else 1.
int tessarin_launcher_main(char *const *arguments);
