// The run log of the GB runtime programs: a switch decided once per process
// and, when on, standard output and error appended to "gb_runtime.log".
#pragma once

#include <cstdio>

// Whether diagnostics are wanted: an enabled
// TESSARIN_EMULATOR_GB_RUNTIME_LOG_ENABLED, else the "enabled" / "log" keys
// of "config/gb_runtime_log.conf". Decided at the first call.
bool tessarin_gb_runtime_log_enabled();

// Once per process and only when the log is enabled: reopens standard output
// and error onto "gb_runtime.log" (unless
// TESSARIN_EMULATOR_GB_RUNTIME_LOG_STDIO_READY is enabled) and writes the
// start header naming `program_name` ("process" when null).
void tessarin_gb_runtime_log_redirect_stdio(const char *program_name);

// True for the exact texts "1", "on", "ON", "true", "TRUE", "yes", "YES".
bool tessarin_gb_runtime_log_value_is_enabled(const char *value);

// Reads log settings lines from `file` and returns the switch they leave,
// starting from off.
bool tessarin_gb_runtime_log_settings_read(std::FILE *file);
