// Remote controller state: the 28-byte "S64C" record the client keeps
// rewriting, read on demand by the plugins through an exported function.
#ifndef TESSARIN_N64_RUNTIME_REMOTE_INPUT_H
#define TESSARIN_N64_RUNTIME_REMOTE_INPUT_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <stddef.h>
#include <stdint.h>
#endif

#include "n64_runtime/remote_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Plugins call this by name. 0: no remote input in this session (out is 0);
// 1: remote input is in force and *out is the state to apply, 0 when the
// file is missing, unreadable, malformed or older than 750 ms.
TESSARIN_N64_RUNTIME_EXPORT int tessarin_n64_runtime_remote_controller_state(uint64_t *out);

#ifdef __cplusplus
}  // extern "C"

inline constexpr std::size_t tessarin_n64_runtime_remote_input_record_size = 28;
inline constexpr std::uint64_t tessarin_n64_runtime_remote_input_max_age_ms = 750;
inline constexpr std::uint64_t tessarin_n64_runtime_remote_input_max_state = 262143;  // bits 0..17

// Records the controller-state file; null or "" switches remote input off.
// The string is borrowed and must outlive the session.
void tessarin_n64_runtime_remote_input_configure(const char *path);

// Checks one record against `now_ms` (UTC milliseconds). 0 with the state
// in *out; -1 with 0 in *out (nothing stored when out is null).
int tessarin_n64_runtime_remote_input_parse(const unsigned char *bytes, std::size_t count, std::uint64_t now_ms,
                                            std::uint64_t *out);

// The clock the export reads; null restores the system's UTC clock. For
// tests, set before the export is called.
using tessarin_n64_runtime_remote_input_clock = std::uint64_t (*)();
void tessarin_n64_runtime_remote_input_set_clock(tessarin_n64_runtime_remote_input_clock clock);

#endif  // __cplusplus

#endif  // TESSARIN_N64_RUNTIME_REMOTE_INPUT_H
