// Run mode of the N64 runtime: signal handlers, options, session.
#pragma once

// Returns the process exit code.
int tessarin_n64_runtime_run_mode(int argc, char **argv);
