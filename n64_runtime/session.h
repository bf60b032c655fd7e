// One emulation session: start-up, execution and teardown.
#pragma once

#include "n64_runtime/options.h"

// Runs the session described by accepted options; returns the exit code.
int tessarin_n64_runtime_session_run(const runtime_options *options);
