// The four plugins (video, audio, input, RSP) and the controller ports:
// load, check and start, the runtime and controller sections, the Transfer
// Pak ports, attachment, and the teardown that undoes what succeeded.
#pragma once

#include "n64_runtime/session_state.h"

// Fills the four slots from the options ("dummy" audio: null path).
void tessarin_n64_runtime_plugins_fill(frontend_state *state);

// Loads, checks and starts every plugin with a path. 0, or 7 after writing
// the message.
int tessarin_n64_runtime_plugins_start(frontend_state *state);

// "TessarinRuntime"/"LocalFourPorts", the four "Input-SDL-Control%d"
// sections and, with a storage folder, the Transfer Pak ports. 0, or 8.
int tessarin_n64_runtime_ports_configure(frontend_state *state);

// CoreAttachPlugin for every slot in order. 0, or 8.
int tessarin_n64_runtime_plugins_attach(frontend_state *state);

// Detaches every attached slot (RSP first), then shuts down and unloads
// every started or loaded one.
void tessarin_n64_runtime_plugins_teardown(frontend_state *state);
